#pragma once
// The exported entries of a stand-in library are C functions: an exception
// that left one would unwind through the caller's C frames and end the whole
// client. Every entry runs its body through `entry`, which catches
// everything and answers the entry's failure value instead; work on the
// library's own threads goes through `contained` for the same reason.
//
// For tests, `script_throw` makes the next call of a named entry throw
// inside its body, so that the catching can be seen through the real loader.
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace standin {
namespace {

struct ScriptedThrows
{
    std::mutex mutex;
    std::set<std::string> entries;
};

ScriptedThrows& scripted_throws()
{
    // Never destroyed: entries may run while the library is unloaded at exit.
    static auto* s = new ScriptedThrows;
    return *s;
}

void script_throw(const char* entry)
{
    std::lock_guard<std::mutex> lock(scripted_throws().mutex);
    scripted_throws().entries.insert(entry ? entry : "");
}

void throw_if_scripted(const char* entry)
{
    {
        std::lock_guard<std::mutex> lock(scripted_throws().mutex);
        if (scripted_throws().entries.erase(entry) == 0)
            return;
    }
    throw std::runtime_error(std::string("scripted failure in ") + entry);
}

template <typename R, typename Body>
R entry(const char* name, R failure, Body&& body) noexcept
{
    try {
        throw_if_scripted(name);
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
void entry(const char* name, Body&& body) noexcept
{
    try {
        throw_if_scripted(name);
        body();
    } catch (...) {
    }
}

template <typename Body>
void contained(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace
} // namespace standin
