#include "platform/registry.h"

namespace platform::registry {

// No registry here, so no layer value that could scale the window.
bool fix_dpi_layer(const std::u16string&, const std::u16string&) { return false; }

} // namespace platform::registry
