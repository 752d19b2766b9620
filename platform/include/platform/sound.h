#pragma once
// Whether this session has anywhere to play sound to.
#include <string>

namespace platform::sound {

// True when a sound server answers or a sound device may be written to;
// otherwise false, and `why` says what was looked for. Each call looks
// again.
bool output_available(std::string* why = nullptr);

} // namespace platform::sound
