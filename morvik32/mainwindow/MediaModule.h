#pragma once
// Loads the media library (MediaPort.h) from the program's folder, once, on
// the media thread.
#include "MediaPort.h"

#include <QString>

#include <functional>
#include <string>

namespace media {

// The module, loading the library on the first call; null when there is no
// sound server or device to play to, or when the library cannot be loaded,
// either of which is logged once and leaves the client silent. Called on the
// media thread only: loading maps the media framework, tens of milliseconds
// that no window may wait for.
module_port* module();

// Whether the library has been loaded into this process.
bool moduleLoaded();

// Test seam: the file to load instead of the one beside the program; before
// the first sound.
void setModuleFile(const QString& path);

// Test seam: how the first sound finds out whether there is anywhere to play
// to (true), or why not, instead of asking the system; before the first
// sound.
using SoundCheck = std::function<bool(std::string* why)>;
void setSoundCheck(SoundCheck check);

} // namespace media
