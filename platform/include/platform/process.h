#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::process {

// The command line the program gets on Windows: a quote, exe, a quote, a
// quote, argument, a quote; no blank in between, so the argument arrives as
// argv[1] even when it is empty.
std::string command_line(const std::string& exe, const std::string& argument);

// Starts `exe` (a full path) with one argument, in this process's folder and
// environment, and does not wait. True when it started.
bool start(const std::string& exe, const std::string& argument);

// Programs started by `Run` get the environment as it was at the last call
// of this (before any call: as the process began), not the live one, which
// another thread may be changing while a program starts. Call it on the
// thread that changes the environment, after a change those programs need.
void keep_environment();

// How a program run by `Run` ended.
struct RunResult
{
    bool started = false;    // false: the program could not be started
    bool normalExit = false; // false: ended by a signal or terminated
    int exitCode = 0;        // its exit code, or the signal that ended it
    std::string output;      // all it wrote to its standard output
};

// One run of a program whose standard output is collected: no shell, the
// program looked up on the search path when it is a bare name, standard
// input empty and standard error dropped; nothing else of this process's
// open files and connections reaches it. Starting it costs the caller no
// copy of its own address space.
class Run
{
public:
    using Done = std::function<void(const RunResult&)>;

    // `done` is called once, when the program has ended or could not start.
    // Linux calls it from the starting thread's event loop (that thread needs
    // a running Qt event loop); Windows from a thread of the run's own. It is
    // never called from inside this constructor.
    static std::unique_ptr<Run> start(const std::string& program, const std::vector<std::string>& arguments,
                                      Done done);

    // A program still running is ended and reaped; `done` is not called.
    // Not from inside `done`: the run is let go once that has returned.
    virtual ~Run() = default;

    // True until the end has been reported.
    virtual bool running() const = 0;

    // Ends a running program and waits for it: `done` has been called (on
    // the calling thread on Linux) when this returns. Nothing when it ended.
    virtual void kill() = 0;
};

} // namespace platform::process
