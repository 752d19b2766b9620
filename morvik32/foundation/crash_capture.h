#pragma once
// The crashing side of crash capture lives in the platform layer.
#include "platform/crash.h"

namespace korrin::crash {
namespace capture = platform::crash;
} // namespace korrin::crash
