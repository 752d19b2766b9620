// The stand-in library's own promises (one delivery thread, nothing after
// the callback is cleared or the session logged out) and the manager over a
// library that lacks entries or is missing altogether.
#include "danmaku_test_support.h"

#include <QFile>

#include <set>
#include <thread>

using danmaku::manager;
using namespace danmaku_test;

namespace {

Standin& standin()
{
    static Standin s(barrage_path());
    return s;
}

// Same pattern for the variant at partial_path(); the variant check and the manager fallback test
// below share this one instance.
Standin& partial()
{
    static Standin s(partial_path());
    return s;
}

// Looks up an export of the already loaded library and casts it to F, giving null when the name is
// absent; the caller must choose an F that matches the export's real signature.
template <typename F>
F entry(QLibrary& library, const char* name)
{
    return reinterpret_cast<F>(library.resolve(name));
}

using init_fn = int (*)();
using set_callback_fn = int (*)(barrage_callback_fn, void*);
using login_fn = int (*)(int, const char*, const char*);
using logout_fn = int (*)();

// Shared between the test thread and the library's delivery thread: the thread set is guarded by
// mutex, and the counters are atomics so they can be read without it.
struct Watch
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> after_stop{0};
};

// The user pointer must be a live Watch. stopped is checked before anything is recorded, so any
// callback that begins after the test sets it is counted in after_stop. The 50 µs sleep slows
// delivery so that events are still queued when a test stops the library.
void watch_callback(int, void*, void* user)
{
    auto* w = static_cast<Watch*>(user);
    if (w->stopped.load())
        ++w->after_stop;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->threads.insert(std::this_thread::get_id());
    }
    ++w->calls;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

} // namespace

// Three threads each inject 50 rounds of two events, so 3 × 50 × 2 = 300 callbacks are expected.
// However many threads inject, the set of delivery threads must hold exactly one id, and that id
// must not be the test thread's.
TEST(BarrageStandin, EveryCallbackArrivesOnOneThreadOfItsOwn)
{
    ASSERT_TRUE(standin().ok());
    standin().reset();
    auto init = entry<init_fn>(standin().library(), "barrage_init");
    auto set_callback = entry<set_callback_fn>(standin().library(), "barrage_set_callback");
    ASSERT_TRUE(init && set_callback);
    Watch w;
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(set_callback(&watch_callback, &w), 0);

    // Each round uses both ways of handing in an event, with zeroed counts and an empty copied
    // payload.
    barrage_room_counts counts{};
    auto inject_some = [&] {
        for (int i = 0; i < 50; ++i) {
            standin().inject(16, &counts);
            standin().inject_copy(1, nullptr, 0);
        }
    };
    std::thread a(inject_some), b(inject_some);
    inject_some();
    a.join();
    b.join();
    ASSERT_EQ(standin().wait_idle(5000), 0);
    EXPECT_EQ(w.calls.load(), 300);
    // The callback is cleared before w leaves scope, so no later delivery can touch a destroyed
    // Watch.
    ASSERT_EQ(set_callback(nullptr, nullptr), 0);
    std::lock_guard<std::mutex> lock(w.mutex);
    ASSERT_EQ(w.threads.size(), 1u);
    EXPECT_NE(*w.threads.begin(), std::this_thread::get_id());
}

// Many queued events, then the stop call: once it has returned, no callback
// may run any more.
TEST(BarrageStandin, NoCallbackOnceClearedOrLoggedOut)
{
    ASSERT_TRUE(standin().ok());
    auto init = entry<init_fn>(standin().library(), "barrage_init");
    auto set_callback = entry<set_callback_fn>(standin().library(), "barrage_set_callback");
    auto login = entry<login_fn>(standin().library(), "barrage_login");
    auto logout = entry<logout_fn>(standin().library(), "barrage_logout");
    ASSERT_TRUE(init && set_callback && login && logout);
    ASSERT_EQ(init(), 0);

    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"set_callback(nullptr, nullptr)", [&] { ASSERT_EQ(set_callback(nullptr, nullptr), 0); }},
        {"logout", [&] { ASSERT_EQ(logout(), 0); }},
    };
    for (const auto& [what, stop] : stops) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(what);
            standin().reset();
            Watch w;
            ASSERT_EQ(set_callback(&watch_callback, &w), 0);
            // A session is opened so that the logout stop has something to end.
            ASSERT_EQ(login(7, "secret", "secret"), 0);
            barrage_claw_result claw{};
            // 2000 copied events plus the 50 µs delay in the callback leave many events pending
            // when the stop call runs.
            for (int i = 0; i < 2000; ++i)
                standin().inject_copy(17, &claw, static_cast<int>(sizeof claw));
            // Let some of them through before stopping.
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.calls.load() > 10; }, 5000));
            stop();
            // Set only after stop() has returned, so after_stop counts only deliveries that
            // started after that return.
            w.stopped = true;
            ASSERT_EQ(standin().wait_idle(10000), 0);
            EXPECT_EQ(w.after_stop.load(), 0);
            EXPECT_LT(w.calls.load(), 2002) << "the stop call should have dropped the rest";
            // Cleared in every round so the next round cannot deliver into this round's Watch once
            // it is destroyed; the result is not checked here.
            set_callback(nullptr, nullptr);
        }
    }
}

TEST(BarrageStandin, CredentialsAreMaskedInTheRecord)
{
    ASSERT_TRUE(standin().ok());
    standin().reset();
    auto login = entry<login_fn>(standin().library(), "barrage_login");
    ASSERT_TRUE(login);
    // Both strings must appear as *** in the record while the uid stays readable, and this login
    // must be the only recorded call after reset().
    ASSERT_EQ(login(-1, "s3cr3t-sid", "s3cr3t-sid"), 0);
    const std::vector<std::string> calls = standin().calls();
    ASSERT_EQ(calls, std::vector<std::string>{"barrage_login(-1,***,***)"});
}

TEST(BarrageStandin, PartialVariantReallyLacksItsEntries)
{
    ASSERT_TRUE(partial().ok()) << partial().library().errorString().toStdString();
    // Confirms the variant's shape before the fallback test depends on it: these three entries
    // must not resolve, while the six entries below must.
    for (const char* hidden : {"barrage_join_room", "barrage_send_msg", "barrage_get_gift_image_url"})
        EXPECT_EQ(partial().library().resolve(hidden), nullptr) << hidden;
    for (const char* present : {"barrage_init", "barrage_set_callback", "barrage_login", "barrage_logout",
                                "barrage_leave_room", "barrage_get_gift_name"})
        EXPECT_NE(partial().library().resolve(present), nullptr) << present;
}

// Against the variant, init and login succeed because their entries exist. join_room returns false
// and leaves the state at kLoggedIn, send_msg never reaches the library, and a gift whose name
// resolves but whose image entry is missing is dropped while chat still arrives.
TEST(DanmakuManagerFallbacks, LibraryLackingEntries)
{
    ASSERT_TRUE(partial().ok());
    partial().reset();
    danmaku::manager_options options;
    options.library_path = partial_path();
    auto mm = std::make_unique<manager>(options);
    Recorder recorder(*mm);
    ASSERT_TRUE(mm->init());
    mm->login(danmaku::login_info(7, "sid", "sid", "", "", "", 0, 0, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mm->current_state() == manager::kLoggedIn; }, 5000));
    // Lets the login callbacks land, then empties the recorder so only what follows is checked.
    settle();
    recorder.clear();

    EXPECT_FALSE(mm->join_room(55)) << "missing entry gives its fallback";
    EXPECT_EQ(mm->current_state(), manager::kLoggedIn);
    mm->send_msg("hello");

    barrage_gift g{};
    g.nickname = text("bob");
    g.gift_id = 1; // the name exists, the image address entry does not
    ASSERT_EQ(partial().inject(6, &g), 0);
    barrage_chat_line line{};
    line.sender_uid = 8;
    line.nickname = text("bob");
    line.message = text("still here");
    ASSERT_EQ(partial().inject(5, &line), 0);
    settle();
    // No item: the gift is dropped. The chat line arrives as nickname and message joined by a
    // colon.
    EXPECT_TRUE(recorder.items.empty());
    EXPECT_EQ(recorder.contents, QStringList{"bob:still here"});
    const std::vector<std::string> calls = partial().calls();
    // The gift name is looked up exactly once even though the gift is then dropped.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "barrage_get_gift_name(1)"), 1);
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("send_msg"), std::string::npos);
    // Destroying the manager clears the library callback, and that must be the last recorded call.
    mm.reset();
    EXPECT_EQ(partial().calls().back(), "barrage_set_callback(null)");
}

// With no library at the path, every entry point returns false, init stays false when repeated,
// and send_msg and dispatch produce no callbacks.
TEST(DanmakuManagerFallbacks, MissingLibrary)
{
    danmaku::manager_options options;
    options.library_path = bin_dir() + "/no-such-dir/libbarrage.so";
    // A 20 ms interval means that within the 100 ms wait below, any relink timer would have been
    // started; the test expects it to be inactive.
    options.relink_interval_ms = 20;
    manager mm(options);
    Recorder recorder(mm);
    EXPECT_FALSE(mm.init());
    EXPECT_FALSE(mm.init());
    mm.login(danmaku::login_info(7, "sid", "sid", "", "", "", 0, 0, 0, 0));
    EXPECT_FALSE(mm.re_link(true));
    EXPECT_FALSE(mm.do_login());
    EXPECT_FALSE(mm.logout());
    EXPECT_FALSE(mm.join_room(55));
    EXPECT_FALSE(mm.leave_room());
    EXPECT_FALSE(mm.re_close(false));
    mm.send_msg("nobody listens");
    // Events handed in by hand still find no gift entries and drop the gift.
    barrage_gift g{};
    g.nickname = text("bob");
    g.gift_id = 1;
    // Goes straight to dispatch, bypassing the library; with no gift entries the gift is dropped.
    mm.dispatch(6, &g);
    QTest::qWait(100);
    EXPECT_EQ(mm.current_state(), 293);
    EXPECT_FALSE(mm.relink_timer_active());
    EXPECT_EQ(recorder.total(), 0u);
}

TEST(DanmakuManagerFallbacks, DefaultLibraryPathIsBesideTheExecutable)
{
    // Must be absolute and equal to the executable's folder joined with the library file name.
    const QString path = danmaku::default_library_path();
    EXPECT_TRUE(path.startsWith('/')) << path.toStdString();
    EXPECT_TRUE(path.endsWith("/libbarrage.so"));
    EXPECT_EQ(path, QCoreApplication::applicationDirPath() + "/libbarrage.so");
}
