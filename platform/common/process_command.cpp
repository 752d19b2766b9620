#include "platform/process.h"

namespace platform::process {

std::string command_line(const std::string& exe, const std::string& argument)
{
    // Each part is wrapped in double quotes, with nothing between them.
    return "\"" + exe + "\"\"" + argument + "\"";
}

} // namespace platform::process
