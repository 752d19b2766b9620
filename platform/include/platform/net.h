#pragma once
// The system ping as a probe of the line to the service.
#include <string>
#include <vector>

namespace platform::net {

// The ping program and its arguments (never a shell line).
struct PingCommand
{
    std::string program;
    std::vector<std::string> arguments;
};

// Four echo requests with one second's wait each. False when `host` is not
// a plain host name or address: nothing outside may reach the arguments.
// The program is the system's ping by its full path (on Windows the system
// folder's ping.exe), never one found on the search path.
bool ping_command(const std::string& host, PingCommand& out);

// What a ping's summary says: packets lost (when a statistics line exists)
// and the slowest round trip in whole ms (when a round-trip line exists).
struct PingSummary
{
    bool hasLoss = false;
    int lost = 0;
    bool hasSlowest = false;
    int slowest = 0;
};

// `output`: the bytes the ping program wrote, in the console's code page
// (the OEM code page on Windows, where the words depend on the system's
// language: Chinese and English are read).
PingSummary read_ping_output(const std::string& output);

// 1 best, 2 general, 3 bad, from a summary: no loss figure 2; a loss figure
// without a round-trip line (everything lost) 3; else by loss and slowest.
int grade(const PingSummary& summary);

// The grade of a finished ping run: a normal exit with code 0 or 1 is graded
// from its output (1 is the all-lost exit); anything else is 2.
int grade_run(bool normalExit, int exitCode, const std::string& output);

} // namespace platform::net
