#pragma once
// Shared pieces of the bullet-comment tests: the stand-in library's test
// controls (resolved from the same loaded library the manager uses), a
// receiver of the manager's signals on the GUI thread, and a fake clock.
#include "danmaku/barrage_payloads.h"
#include "barrage_standin.h"
#include "danmaku/manager.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace danmaku_test {

inline QString bin_dir()
{
    const QString dir = qEnvironmentVariable("MORVIK_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

inline QString barrage_path()
{
    return bin_dir() + "/libbarrage.so";
}

inline QString partial_path()
{
    return bin_dir() + "/libbarrage_partial.so";
}

// The test controls of one stand-in library file.
class Standin
{
public:
    explicit Standin(const QString& path) : library_(path)
    {
        loaded_ = library_.load();
        resolve(reset, "standin_barrage_reset");
        resolve(set_auto_events, "standin_barrage_set_auto_events");
        resolve(set_sync, "standin_barrage_set_sync");
        resolve(script_return, "standin_barrage_script_return");
        resolve(script_outcome, "standin_barrage_script_outcome");
        resolve(inject, "standin_barrage_inject");
        resolve(inject_copy, "standin_barrage_inject_copy");
        resolve(calls_, "standin_barrage_calls");
        resolve(clear_calls, "standin_barrage_clear_calls");
        resolve(wait_idle, "standin_barrage_wait_idle");
        resolve(delivered, "standin_barrage_delivered");
    }

    bool ok() const
    {
        return loaded_ && reset && set_auto_events && set_sync && script_return && script_outcome && inject &&
               inject_copy && calls_ && clear_calls && wait_idle && delivered;
    }

    QLibrary& library() { return library_; }

    std::vector<std::string> calls() const
    {
        const int n = calls_(nullptr, 0);
        std::string text(static_cast<size_t>(n) + 1, '\0');
        calls_(text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& line : calls())
            if (line.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    standin_barrage_reset_fn reset = nullptr;
    standin_barrage_set_auto_events_fn set_auto_events = nullptr;
    standin_barrage_set_sync_fn set_sync = nullptr;
    standin_barrage_script_return_fn script_return = nullptr;
    standin_barrage_script_outcome_fn script_outcome = nullptr;
    standin_barrage_inject_fn inject = nullptr;
    standin_barrage_inject_copy_fn inject_copy = nullptr;
    standin_barrage_clear_calls_fn clear_calls = nullptr;
    standin_barrage_wait_idle_fn wait_idle = nullptr;
    standin_barrage_delivered_fn delivered = nullptr;

private:
    template <typename F>
    void resolve(F& f, const char* name)
    {
        f = reinterpret_cast<F>(library_.resolve(name));
    }

    QLibrary library_;
    bool loaded_ = false;
    standin_barrage_calls_fn calls_ = nullptr;
};

// Collects the manager's signals on the GUI thread (queued from the
// library's thread, as in the program).
class Recorder : public QObject
{
public:
    explicit Recorder(danmaku::manager& m)
    {
        connect(&m, &danmaku::manager::signal_message_danmaku, this, [this](QVariantList v) { items.push_back(v); });
        connect(&m, &danmaku::manager::signal_message_room_info, this,
                [this](int audience, int starlight) { room_info.emplace_back(audience, starlight); });
        connect(&m, &danmaku::manager::signal_message_webview, this, [this](QString url) { webview.push_back(url); });
        connect(&m, &danmaku::manager::signal_roomdata_notify, this,
                [this](int room, int uid, QString nickname, QString portrait, int state) {
                    room_data.emplace_back(room, uid, nickname, portrait, state);
                });
        connect(&m, &danmaku::manager::signal_barragecontent, this, [this](QString s) { contents.push_back(s); });
        connect(&m, &danmaku::manager::signal_clasresult_notify, this,
                [this](bool won, int uid) { claws.emplace_back(won, uid); });
    }

    size_t total() const
    {
        return items.size() + room_info.size() + webview.size() + room_data.size() + contents.size() + claws.size();
    }

    void clear()
    {
        items.clear();
        room_info.clear();
        webview.clear();
        room_data.clear();
        contents.clear();
        claws.clear();
    }

    std::vector<QVariantList> items;
    std::vector<std::pair<int, int>> room_info;
    QStringList webview;
    std::vector<std::tuple<int, int, QString, QString, int>> room_data;
    QStringList contents;
    std::vector<std::pair<bool, int>> claws;
};

// Delivers whatever the library thread has queued for the GUI thread. The
// stand-in's inject() returns after the handler ran, so its signals are
// already posted.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A steady clock the test moves by hand.
class FakeClock
{
public:
    std::function<std::chrono::steady_clock::time_point()> function()
    {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns_.load())); };
    }
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }

private:
    std::atomic<long long> ns_{1000LL * 1000 * 1000 * 1000};
};

inline barrage_text text(const char* s)
{
    return barrage_text{s, s ? static_cast<int>(std::strlen(s)) : 0};
}

inline void* result_data(int result)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

} // namespace danmaku_test
