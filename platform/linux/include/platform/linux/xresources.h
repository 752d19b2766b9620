#pragma once
#include <string>

namespace platform::os {

// Xft.dpi of an X resource database text as a percentage of 96 dpi; 0 when
// it holds none.
int xft_dpi_percent(const std::string& resources);

} // namespace platform::os
