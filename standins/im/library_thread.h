#pragma once
// The one thread on which a stand-in library makes all of its callbacks,
// with a queue of deliveries, an optional periodic tick, and a lock that
// entries take so they never overlap a delivery in progress.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace standin {

class LibraryThread
{
public:
    using Task = std::function<void()>;

    ~LibraryThread() { stop(); }

    // Queues a delivery; the tag lets an entry drop what is still queued.
    void post(uint64_t tag, Task task)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ensure_running_locked();
        queue_.push_back({tag, std::move(task)});
        wake_.notify_all();
    }

    template <typename Pred>
    void drop_if(Pred pred)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (pred(it->tag))
                it = queue_.erase(it);
            else
                ++it;
        }
        idle_.notify_all();
    }

    // Work run on the thread about every interval (not under the delivery lock).
    void set_tick(Task tick, std::chrono::milliseconds interval)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tick_ = std::move(tick);
        interval_ = interval;
        next_tick_ = std::chrono::steady_clock::now();
        ensure_running_locked();
        wake_.notify_all();
    }

    // Held by an entry while it changes what deliveries use: once it is
    // held, no delivery is in progress and none starts until it goes.
    class DeliveryGuard
    {
    public:
        DeliveryGuard() = default;
        explicit DeliveryGuard(LibraryThread* owner) : owner_(owner) {}
        DeliveryGuard(DeliveryGuard&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        DeliveryGuard& operator=(DeliveryGuard&&) = delete;
        ~DeliveryGuard()
        {
            if (owner_)
                owner_->release_delivery();
        }

    private:
        LibraryThread* owner_ = nullptr;
    };

    // An entry waiting here goes before any delivery still queued, so it
    // waits for the delivery in progress only, never for the whole queue.
    DeliveryGuard delivery_lock()
    {
        if (on_thread())
            return DeliveryGuard();
        std::unique_lock<std::mutex> lock(mutex_);
        ++entries_waiting_;
        turn_.wait(lock, [this] { return !delivering_ && !entry_holds_; });
        --entries_waiting_;
        entry_holds_ = true;
        return DeliveryGuard(this);
    }

    bool on_thread() const { return current_owner() == this; }

    // Drops the queue and ends the thread; no delivery runs after it returns
    // (called on the thread itself, the current delivery is the last).
    void stop()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                return;
            ++epoch_;
            queue_.clear();
            tick_ = nullptr;
            wake_.notify_all();
            thread.swap(thread_);
        }
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
        idle_.notify_all();
    }

    // On the library thread: whether stop() has been asked for since it began.
    bool stopping() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_epoch() != epoch_;
    }

    // True once nothing is queued or running.
    bool wait_idle(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
    }

private:
    struct Item
    {
        uint64_t tag;
        Task task;
    };

    // Nothing thrown by a delivery may end the thread, or the client with it.
    static void run_contained(const Task& task) noexcept
    {
        try {
            task();
        } catch (...) {
        }
    }

    void release_delivery()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry_holds_ = false;
        turn_.notify_all();
        wake_.notify_all();
    }

    void ensure_running_locked()
    {
        if (thread_.joinable())
            return;
        const uint64_t epoch = epoch_;
        thread_ = std::thread([this, epoch] { run(epoch); });
    }

    static const LibraryThread*& current_owner()
    {
        static thread_local const LibraryThread* owner = nullptr;
        return owner;
    }
    static uint64_t& current_epoch()
    {
        static thread_local uint64_t epoch = 0;
        return epoch;
    }

    void run(uint64_t epoch)
    {
        current_owner() = this;
        current_epoch() = epoch;
        std::unique_lock<std::mutex> lock(mutex_);
        while (epoch_ == epoch) {
            // delivering_ may still be set by a thread that stopped itself.
            if (!queue_.empty() && entries_waiting_ == 0 && !entry_holds_ && !delivering_) {
                Item item = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
                delivering_ = true;
                lock.unlock();
                run_contained(item.task);
                lock.lock();
                delivering_ = false;
                busy_ = false;
                turn_.notify_all();
                wake_.notify_all();
                idle_.notify_all();
                continue;
            }
            if (tick_ && std::chrono::steady_clock::now() >= next_tick_) {
                Task tick = tick_;
                next_tick_ = std::chrono::steady_clock::now() + interval_;
                busy_ = true;
                lock.unlock();
                run_contained(tick);
                lock.lock();
                busy_ = false;
                idle_.notify_all();
                continue;
            }
            if (tick_)
                wake_.wait_until(lock, next_tick_);
            else
                wake_.wait(lock);
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable turn_; // deliveries and entries taking turns
    std::condition_variable idle_;
    std::deque<Item> queue_;
    std::thread thread_;
    uint64_t epoch_ = 0;
    bool busy_ = false;
    bool delivering_ = false;
    bool entry_holds_ = false;
    int entries_waiting_ = 0;
    Task tick_;
    std::chrono::milliseconds interval_{500};
    std::chrono::steady_clock::time_point next_tick_;
};

} // namespace standin
