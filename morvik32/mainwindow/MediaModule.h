#pragma once
// Loads the media library (MediaPort.h) from the program's folder, once, on
// the media thread.
#include "MediaPort.h"

#include <QString>

namespace media {

// The module, loading the library on the first call; null when it cannot be
// loaded, which is logged once and leaves the client silent. Called on the
// media thread only: loading maps the media framework, tens of milliseconds
// that no window may wait for.
module_port* module();

// Whether the library has been loaded into this process.
bool moduleLoaded();

// Test seam: the file to load instead of the one beside the program; before
// the first sound.
void setModuleFile(const QString& path);

} // namespace media
