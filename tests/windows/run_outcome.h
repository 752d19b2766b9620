// The end of a platform run as its owner sees it, for the Windows tests
// that start programs through the platform layer.
#pragma once

#include "platform/process.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace win_test {

// Filled from the run's own thread.
struct RunOutcome
{
    std::mutex lock;
    std::vector<platform::process::RunResult> results;
    std::atomic<int> calls{0};
    platform::process::Run::Done done()
    {
        return [this](const platform::process::RunResult& r) {
            std::lock_guard<std::mutex> hold(lock);
            results.push_back(r);
            ++calls;
        };
    }
};

} // namespace win_test
