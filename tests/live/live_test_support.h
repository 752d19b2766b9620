#pragma once
// Helpers of the live-binding tests: where the stand-in libraries are, their
// test controls (through the very library instance the binding loaded), and
// a small recorder for callbacks that arrive on the library's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace livetest {

// MORVIK_BIN_DIR, or else the test program's own folder (they are the same).
inline std::string bin_dir()
{
    const char* dir = std::getenv("MORVIK_BIN_DIR");
    if (dir && *dir)
        return dir;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

// A control export of a library that is already loaded (null otherwise).
template <typename F>
F control(const std::string& library_path, const char* name)
{
    void* handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    F f = reinterpret_cast<F>(dlsym(handle, name));
    dlclose(handle); // drops only the reference taken above
    return f;
}

inline bool is_loaded(const std::string& library_path)
{
    void* handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Collects values from callbacks together with the thread they ran on.
template <typename T>
class Recorder
{
public:
    void add(const T& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(value);
        threads_.insert(std::this_thread::get_id());
        cv_.notify_all();
    }

    bool wait_for_count(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return values_.size() >= n; });
    }

    std::vector<T> values() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }

    std::set<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.size();
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.clear();
        threads_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<T> values_;
    std::set<std::thread::id> threads_;
};

// Holds the first callback that passes it until the test opens it; counts
// every callback and notes whether the entry under test returned while the
// first was still held.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool opened = false;
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> returned_while_held{false};

    void pass()
    {
        if (++calls != 1)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cv.notify_all();
        // Bounded so that a broken stand-in fails the test instead of hanging it.
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return opened; });
        if (returned)
            returned_while_held = true;
    }
    bool wait_entered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        cv.notify_all();
    }
};

inline std::string calls_of(int (*calls)(char*, int))
{
    const int n = calls(nullptr, 0);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    calls(text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace livetest
