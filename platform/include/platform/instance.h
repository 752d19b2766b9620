#pragma once
#include <functional>
#include <memory>
#include <string>

namespace platform::instance {

// Posts `message` to the companion micro-client: on Windows its top-level
// window of class `window_class` and title `title`, on Linux the local
// server called `window_class`. Returns true when the message was delivered.
bool notify_micro_client(const std::string& window_class, const std::string& title, int message,
                         int timeout_ms);

// Process-wide single-instance lock (a named mutex on Windows, a lock file
// on Linux). The first process to acquire it holds it until it exits; a
// crashed holder's lock is recovered.
class InstanceLock
{
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome
    {
        Acquired,      // this process is the first instance
        HeldByAnother, // a live instance of this user holds it
        Failed,        // no lock could be made at all (see note())
    };
    Outcome try_acquire();

    // True when this process now holds the lock (first instance).
    // `error_means_first`: what a lock that cannot be made at all means.
    bool acquire(bool error_means_first = false);

    // Why the lock could not be made, or why it sits outside the usual
    // folder; empty when all went the usual way.
    const std::string& note() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Second instance: asks the first to bring its window back. True when sent.
bool request_restore(const std::string& name);

// First instance: listens for restore requests. `on_restore` runs on the
// thread that created the listener, from its event loop.
class RestoreListener
{
public:
    RestoreListener(const std::string& name, std::function<void()> on_restore);
    ~RestoreListener();
    RestoreListener(const RestoreListener&) = delete;
    RestoreListener& operator=(const RestoreListener&) = delete;
    bool listening() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform::instance
