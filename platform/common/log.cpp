/*
 * Sends warnings to a sink that any thread may set, or to the debug output with a newline when no
 * sink is set.
 */
#include "platform/log.h"

#include "platform/paths.h"

#include <atomic>

namespace platform::log {
namespace {
std::atomic<Sink> g_sink{nullptr};
} // namespace

void set_warning_sink(Sink sink) { g_sink.store(sink); }

void warning(const std::string& text)
{
    if (const Sink sink = g_sink.load())
        sink(text);
    else
        paths::debug_output(text + "\n");
}

} // namespace platform::log
