#include "device_query.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace util::win::device {
namespace {

struct Pending
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string value;
};

} // namespace

std::string ask_within(const std::function<std::string()>& query, int limit_ms)
{
    // The task owns its share of the state, so a late answer lands in
    // memory nobody waits for and goes with it.
    auto pending = std::make_shared<Pending>();
    try {
        // Held until the wait: the task cannot end before it is detached.
        // With mingw's thread library a thread that has ended before being
        // detached can take the next thread's record with it, and that
        // thread never runs.
        std::unique_lock<std::mutex> lock(pending->m);
        std::thread([pending, query] {
            std::string result;
            try {
                result = query();
            } catch (...) {
                result.clear();
            }
            std::lock_guard<std::mutex> lock(pending->m);
            pending->value = result;
            pending->done = true;
            pending->cv.notify_all();
        }).detach();
        if (pending->cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return pending->done; }))
            return pending->value;
    } catch (...) {
    }
    return {};
}

std::string cached_within(std::string& cache, bool use_cache, const std::function<std::string()>& query,
                          int limit_ms)
{
    if (use_cache && !cache.empty())
        return cache;
    cache = ask_within(query, limit_ms);
    return cache;
}

} // namespace util::win::device
