// The bullet-comment manager through the real loader and the stand-in
// library: state word, operations, timers, the room override and every event.
#include "danmaku_test_support.h"

#include <QFile>
#include <QMetaEnum>

#include <climits>
#include <cstddef>

using danmaku::manager;
using namespace danmaku_test;

namespace {

Standin& standin()
{
    static Standin s(barrage_path());
    return s;
}

danmaku::login_info info_for(int uid, const std::string& sid = "sid-0123456789")
{
    return danmaku::login_info(uid, sid, sid, "", "", "", 0, 0, 0, 0);
}

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin().ok()) << standin().library().errorString().toStdString();
        standin().reset();
        QFile::remove("__backdoor_uid__.txt");
    }

    void TearDown() override
    {
        // The manager first: once it is gone nothing is emitted to the receiver.
        m.reset();
        recorder.reset();
        standin().wait_idle(2000);
        settle();
        QFile::remove("__backdoor_uid__.txt");
    }

    manager& make(danmaku::manager_options options = {})
    {
        if (options.library_path.isEmpty())
            options.library_path = barrage_path();
        if (!options.clock)
            options.clock = clock.function();
        // The manager first: once it is gone nothing is emitted to the receiver.
        m.reset();
        recorder.reset();
        m = std::make_unique<manager>(std::move(options));
        recorder = std::make_unique<Recorder>(*m);
        return *m;
    }

    // Initialised and logged in through the autopilot (state 402, link flag 2).
    manager& logged_in(int uid = 7, danmaku::manager_options options = {})
    {
        manager& mm = make(std::move(options));
        EXPECT_TRUE(mm.init());
        mm.login(info_for(uid));
        EXPECT_TRUE(QTest::qWaitFor([&] { return mm.current_state() == manager::kLoggedIn; }, 5000));
        standin().wait_idle(2000);
        settle();
        recorder->clear();
        standin().clear_calls();
        return mm;
    }

    void inject(int event, void* data)
    {
        ASSERT_EQ(standin().inject(event, data), 0);
        settle();
    }

    FakeClock clock;
    std::unique_ptr<manager> m;
    std::unique_ptr<Recorder> recorder;
};

} // namespace

TEST(DanmakuRecords, LoginInfoKeepsItsMembers)
{
    const danmaku::login_info empty;
    EXPECT_EQ(empty.uid, 0);
    EXPECT_TRUE(empty.credential1.empty() && empty.text5.empty());
    EXPECT_EQ(empty.starlight + empty.value2 + empty.value3 + empty.audience, 0);

    const std::string four = "d";
    const danmaku::login_info full(9, "a", "b", "c", four, "e", 1, 2, 3, 4);
    danmaku::login_info copy;
    copy = full;
    EXPECT_EQ(copy.uid, 9);
    EXPECT_EQ(copy.credential1, "a");
    EXPECT_EQ(copy.credential2, "b");
    EXPECT_EQ(copy.text3, "c");
    EXPECT_EQ(copy.text4, "d");
    EXPECT_EQ(copy.text5, "e");
    EXPECT_EQ(copy.starlight, 1);
    EXPECT_EQ(copy.value2, 2);
    EXPECT_EQ(copy.value3, 3);
    EXPECT_EQ(copy.audience, 4);
}

TEST(DanmakuRecords, ItemKindsAreKnownToTheMetaTypeSystem)
{
    const QMetaEnum kinds = QMetaEnum::fromType<danmaku::Type::DanmakuType>();
    const std::vector<std::pair<const char*, int>> expected = {
        {"Unknown", 0}, {"Welcome", 1}, {"Status", 2}, {"System", 3},    {"Activity", 4}, {"Chat", 5},
        {"Seed", 6},    {"Gift", 7},    {"Entering", 8}, {"Manager", 9}, {"Followed", 10}, {"Shared", 11}};
    EXPECT_EQ(kinds.keyCount(), static_cast<int>(expected.size()));
    for (const auto& [key, value] : expected)
        EXPECT_EQ(kinds.keyToValue(key), value) << key;
    const int id = qMetaTypeId<danmaku::Type::DanmakuType>();
    EXPECT_STREQ(QMetaType::typeName(id), "danmaku::Type::DanmakuType");
    EXPECT_EQ(QVariant::fromValue(danmaku::Type::Gift).toInt(), 7);
}

TEST(DanmakuRecords, PayloadsKeepTheLibraryLayoutOn32Bit)
{
    // The library's records are laid out for 32-bit pointers; on such a build
    // the offsets must match exactly. Elsewhere only the field order holds.
#if UINTPTR_MAX == 0xFFFFFFFFu
    {
        static_assert(offsetof(barrage_chat_line, message) == 36);
        static_assert(offsetof(barrage_gift, item_a) == 24 && offsetof(barrage_gift, item_d) == 48);
        static_assert(offsetof(barrage_manager_notice, code) == 36);
        static_assert(offsetof(barrage_room_counts, audience) == 8);
        static_assert(offsetof(barrage_claw_result, result) == 32);
        static_assert(offsetof(barrage_room_data, state) == 32);
        static_assert(offsetof(barrage_ignored, text) == 8);
    }
#endif
    EXPECT_LT(offsetof(barrage_gift, combo_key2), offsetof(barrage_gift, nickname));
    EXPECT_LT(offsetof(barrage_gift, item_e), offsetof(barrage_gift, combo_key5));
    EXPECT_LT(offsetof(barrage_gift, combo_key3), offsetof(barrage_gift, gift_id));
    EXPECT_LT(offsetof(barrage_room_data, portrait), offsetof(barrage_room_data, state));
}

// Each step acts, then the state word and the link flag must read as given.
TEST_F(ManagerTest, StateWordFollowsEveryEventAndOperation)
{
    standin().set_auto_events(0);
    manager& mm = make({});
    barrage_join_result joined55{0, 55};
    barrage_join_result failed56{7, 56};
    barrage_join_result joined56{0, 56};

    struct Step
    {
        const char* what;
        std::function<void()> act;
        int state;
        int flag;
    };
    const std::vector<Step> steps = {
        {"construction", [] {}, 293, 0},
        {"init", [&] { EXPECT_TRUE(mm.init()); }, 294, 0},
        {"login sends the log-in", [&] { mm.login(info_for(7)); }, 338, 0},
        {"event 1 connected", [&] { inject(1, nullptr); }, 306, 0},
        {"event 3 result 0", [&] { inject(3, result_data(0)); }, 402, 2},
        {"join_room 55 sent", [&] { EXPECT_TRUE(mm.join_room(55)); }, 658, 2},
        {"event 4 joined 55", [&] { inject(4, &joined55); }, 1170, 2},
        {"join_room 55 again", [&] { EXPECT_TRUE(mm.join_room(55)); }, 1170, 2},
        {"join_room 56 leaves first", [&] { EXPECT_TRUE(mm.join_room(56)); }, 658, 2},
        {"event 4 with an error", [&] { inject(4, &failed56); }, 658, 2},
        {"event 4 joined 56", [&] { inject(4, &joined56); }, 1170, 2},
        {"leave_room", [&] { EXPECT_TRUE(mm.leave_room()); }, 402, 2},
        {"leave_room again", [&] { EXPECT_TRUE(mm.leave_room()); }, 402, 2},
        {"event 2 disconnected", [&] { inject(2, nullptr); }, 294, 2},
        {"event 3 failed", [&] { inject(3, result_data(5)); }, 294, 2},
        {"re_link logs in again", [&] { EXPECT_TRUE(mm.re_link(true)); }, 338, 0},
        {"re_close", [&] { EXPECT_TRUE(mm.re_close(false)); }, 294, 2},
    };
    for (const Step& step : steps) {
        step.act();
        settle();
        EXPECT_EQ(mm.current_state(), step.state) << step.what;
        EXPECT_EQ(mm.current_link_flag(), step.flag) << step.what;
    }
    EXPECT_EQ(mm.current_room_id(), 56);

    // Logging out is skipped while the word says "logged out" (294, 306).
    const std::vector<std::string> expected = {
        "barrage_init()",       "barrage_set_callback(set)", "barrage_login(7,***,***)", "barrage_join_room(55)",
        "barrage_leave_room()", "barrage_join_room(56)",     "barrage_leave_room()",     "barrage_login(7,***,***)",
        "barrage_logout()"};
    EXPECT_EQ(standin().calls(), expected);
}

TEST_F(ManagerTest, JoiningAnotherRoomClearsTheRoomIdUntilConfirmed)
{
    standin().set_auto_events(0);
    manager& mm = make({});
    ASSERT_TRUE(mm.init());
    mm.login(info_for(7));
    inject(3, result_data(0));
    barrage_join_result joined{0, 55};
    ASSERT_TRUE(mm.join_room(55));
    EXPECT_EQ(mm.current_room_id(), 0);
    inject(4, &joined);
    EXPECT_EQ(mm.current_room_id(), 55);
    ASSERT_TRUE(mm.join_room(60));
    EXPECT_EQ(mm.current_room_id(), 0);
}

TEST_F(ManagerTest, InitTwiceCallsTheLibraryOnce)
{
    manager& mm = make({});
    EXPECT_TRUE(mm.init());
    EXPECT_TRUE(mm.init());
    EXPECT_EQ(standin().count("barrage_init"), 1);
    EXPECT_EQ(standin().count("barrage_set_callback"), 1);
}

TEST_F(ManagerTest, FailedInitLeavesEveryOperationFailing)
{
    for (const char* entry : {"barrage_init", "barrage_set_callback"}) {
        SCOPED_TRACE(entry);
        m.reset(); // before scripting: its destructor clears the callback
        recorder.reset();
        standin().reset();
        standin().script_return(entry, 1);
        manager& mm = make({});
        EXPECT_FALSE(mm.init());
        EXPECT_EQ(mm.current_state(), 293);
        mm.login(info_for(7));
        EXPECT_FALSE(mm.re_link(false));
        EXPECT_FALSE(mm.do_login());
        EXPECT_FALSE(mm.logout());
        EXPECT_FALSE(mm.join_room(55));
        EXPECT_FALSE(mm.leave_room());
        EXPECT_FALSE(mm.re_close(false));
        EXPECT_EQ(mm.current_state(), 293);
        EXPECT_EQ(standin().count("barrage_login"), 0);
        EXPECT_EQ(standin().count("barrage_logout"), 0);
        settle();
        EXPECT_TRUE(recorder->items.empty()) << "no link notice before init";
        // The next attempt may still succeed.
        EXPECT_TRUE(mm.init());
        EXPECT_EQ(mm.current_state(), 294);
    }
}

TEST_F(ManagerTest, JoinBeforeTheLoginResultFails)
{
    standin().set_auto_events(0);
    manager& mm = make({});
    ASSERT_TRUE(mm.init());
    mm.login(info_for(7));
    ASSERT_EQ(mm.current_state(), 338);
    EXPECT_FALSE(mm.join_room(55));
    EXPECT_FALSE(mm.leave_room());
    EXPECT_EQ(standin().count("barrage_join_room"), 0);
    EXPECT_EQ(mm.current_state(), 338);
    inject(1, nullptr); // connected, result still outstanding
    EXPECT_FALSE(mm.join_room(55));
}

// A fast service answers before the call has returned to the manager: the
// result must not be overwritten by the "sent" state.
TEST_F(ManagerTest, ResultsArrivingBeforeTheCallReturnsAreKept)
{
    standin().set_sync(1);
    manager& mm = make({});
    ASSERT_TRUE(mm.init());
    mm.login(info_for(7));
    EXPECT_EQ(mm.current_state(), manager::kLoggedIn);
    EXPECT_EQ(mm.current_link_flag(), manager::linked);
    ASSERT_TRUE(mm.join_room(55));
    EXPECT_EQ(mm.current_state(), manager::kInRoom);
    EXPECT_EQ(mm.current_room_id(), 55);
}

TEST_F(ManagerTest, RejectedCallsLeaveTheStateAsItWas)
{
    standin().set_auto_events(0);
    manager& mm = make({});
    ASSERT_TRUE(mm.init());
    standin().script_return("barrage_login", 3);
    mm.login(info_for(7));
    EXPECT_EQ(mm.current_state(), 294);
    settle();
    EXPECT_TRUE(mm.relink_timer_active()) << "a failed log-in inside re_link starts the relink timer";

    ASSERT_TRUE(mm.do_login());
    inject(3, result_data(0));
    ASSERT_EQ(mm.current_state(), 402);
    standin().script_return("barrage_join_room", 9);
    EXPECT_FALSE(mm.join_room(55));
    EXPECT_EQ(mm.current_state(), 402);
    standin().script_return("barrage_leave_room", 9);
    barrage_join_result joined{0, 55};
    ASSERT_TRUE(mm.join_room(55));
    inject(4, &joined);
    EXPECT_FALSE(mm.leave_room());
    EXPECT_EQ(mm.current_state(), 1170);
}

TEST_F(ManagerTest, LinkNoticesAreStatusItems)
{
    standin().set_auto_events(0);
    manager& mm = make({});
    ASSERT_TRUE(mm.init());
    mm.login(info_for(7));
    mm.re_link(true);
    inject(2, nullptr);
    settle();
    const QStringList texts = {"弹幕正在连接 ...", "弹幕正在重连 ...", "弹幕已经断开 ..."};
    ASSERT_EQ(recorder->items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const QVariantList expected = {2, 0x7FFFFFFF, 0x7FFFFFFF, QString("Quenvo"), texts[static_cast<int>(i)]};
        EXPECT_EQ(recorder->items[i], expected) << i;
    }
}

// Real time: a failed log-in result keeps the relink timer going until a
// log-in succeeds; the next tick then stops it.
TEST_F(ManagerTest, RelinkTimerRetriesUntilLoggedIn)
{
    danmaku::manager_options options;
    options.relink_interval_ms = 80;
    manager& mm = make(std::move(options));
    standin().script_outcome("barrage_login", 1);
    standin().script_outcome("barrage_login", 1);
    ASSERT_TRUE(mm.init());
    mm.login(info_for(7));
    EXPECT_TRUE(QTest::qWaitFor([&] { return standin().count("barrage_login") >= 3; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mm.current_state() == manager::kLoggedIn; }, 5000));
    EXPECT_EQ(mm.current_link_flag(), manager::linked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mm.relink_timer_active(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(standin().count("barrage_login"), 3);
    // The failed sessions never got past "connected, logged out": nothing to log out.
    EXPECT_EQ(standin().count("barrage_logout"), 0);
    int reconnecting = 0;
    for (const QVariantList& item : recorder->items)
        reconnecting += item.value(4).toString() == "弹幕正在重连 ...";
    EXPECT_EQ(reconnecting, 2);
}

// Real time: a relink tick while the link flag is 2 only stops the timer.
TEST_F(ManagerTest, RelinkTickWhileLinkedOnlyStopsTheTimer)
{
    danmaku::manager_options options;
    options.relink_interval_ms = 50;
    manager& mm = logged_in(7, std::move(options));
    inject(3, result_data(4)); // a late failure report starts the timer
    ASSERT_TRUE(mm.relink_timer_active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mm.relink_timer_active(); }, 3000));
    EXPECT_EQ(standin().count("barrage_logout"), 0);
    EXPECT_EQ(standin().count("barrage_login"), 0);
    EXPECT_EQ(mm.current_state(), 402);
}

// Real time: a failed logout in re_close is retried by the close-retry timer.
TEST_F(ManagerTest, CloseRetryTimerRetriesTheLogout)
{
    danmaku::manager_options options;
    options.close_retry_interval_ms = 80;
    manager& mm = logged_in(7, std::move(options));
    standin().script_return("barrage_logout", 1);
    EXPECT_FALSE(mm.re_close(false));
    EXPECT_EQ(mm.current_link_flag(), manager::linked);
    EXPECT_EQ(mm.current_state(), 402);
    EXPECT_TRUE(mm.close_retry_timer_active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return mm.current_state() == 294; }, 5000));
    EXPECT_EQ(standin().count("barrage_logout"), 2);
}

TEST_F(ManagerTest, RoomIdOverrideFile)
{
    struct Case
    {
        const char* what;
        const char* content; // null: no file
        int expected;
        bool warns;
    };
    const std::string pastOldLimit = std::string(62, ' ') + "1234\n5";
    // Cut anywhere, this line would read as 0.
    const std::string tooLong = std::string(10000, '0') + "1234\n5";
    const std::vector<Case> cases = {
        {"a number", "1234", 1234, true},
        {"blanks before the number", pastOldLimit.c_str(), 1234, true},
        {"a first line too long to read whole", tooLong.c_str(), 55, false},
        {"not a number", "abc", 55, false},
        {"missing file", nullptr, 55, false},
        {"empty file", "", 55, false},
        {"blank first line", "\n4321\n", 55, false},
        {"leading blanks, trailing text", "  77 rooms\nsecond line", 77, true},
        {"negative", "-3", -3, true},
        {"out of the int range", "99999999999", 55, false},
    };
    static QStringList warnings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove("__backdoor_uid__.txt");
        if (c.content) {
            QFile file("__backdoor_uid__.txt");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                     const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
        EXPECT_EQ(danmaku::room_id_override(55), c.expected);
        qInstallMessageHandler(previous);
        EXPECT_EQ(!warnings.isEmpty(), c.warns) << warnings.join("|").toStdString();
        if (c.warns) {
            EXPECT_TRUE(warnings.first().contains("__backdoor_uid__.txt"));
        }
    }
}

TEST_F(ManagerTest, JoinAsksTheLibraryForTheOverriddenRoom)
{
    manager& mm = logged_in();
    {
        QFile file("__backdoor_uid__.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1234\n");
    }
    ASSERT_TRUE(mm.join_room(55));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mm.current_state() == manager::kInRoom; }, 5000));
    EXPECT_EQ(mm.current_room_id(), 1234);
    EXPECT_EQ(standin().calls(), std::vector<std::string>{"barrage_join_room(1234)"});
}

TEST_F(ManagerTest, SendMsgPassesTheTextAndSkipsEmptyOnes)
{
    manager& mm = make({});
    mm.send_msg("before init"); // no state test: the library decides
    ASSERT_TRUE(mm.init());
    mm.send_msg("");
    mm.send_msg("你好");
    const std::vector<std::string> expected = {"barrage_send_msg(before init)", "barrage_init()",
                                               "barrage_set_callback(set)", "barrage_send_msg(你好)"};
    EXPECT_EQ(standin().calls(), expected);
}

TEST_F(ManagerTest, ChatLines)
{
    logged_in(7);
    static const char kNotTerminated[] = {'h', 'e', 'l', 'l', 'o'};
    struct Case
    {
        const char* what;
        int uid;
        barrage_text nickname;
        barrage_text message;
        QString expected; // empty: nothing emitted
    };
    const std::vector<Case> cases = {
        {"another player", 8, text("小明"), text("加油!"), "小明:加油!"},
        {"own line", 7, text("me"), text("hi"), ""},
        {"empty nickname", 8, text(""), text("hi"), ""},
        {"null nickname with a length", 8, {nullptr, 4}, text("hi"), ""},
        {"null message", 8, text("bob"), {nullptr, 2}, ""},
        {"zero length", 8, text("bob"), {"hi", 0}, ""},
        {"negative length", 8, {"bob", -3}, text("hi"), ""},
        {"exactly length bytes", 8, {"bobby", 3}, {kNotTerminated, 5}, "bob:hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->clear();
        barrage_chat_line line{};
        line.sender_uid = c.uid;
        line.nickname = c.nickname;
        line.message = c.message;
        inject(5, &line);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(recorder->contents.isEmpty()) << recorder->contents.join("|").toStdString();
        } else {
            EXPECT_EQ(recorder->contents, QStringList{c.expected});
        }
        EXPECT_EQ(recorder->total(), recorder->contents.size());
    }
}

namespace {

barrage_gift gift(int id, int key1 = 1, int key2 = 2, int key3 = 3, int key5 = 5)
{
    barrage_gift g{};
    g.combo_key1 = key1;
    g.combo_key2 = key2;
    g.nickname = text("送礼人");
    g.item_a = 11;
    g.item_b = 12;
    g.item_e = 15;
    g.combo_key5 = key5;
    g.combo_key3 = key3;
    g.gift_id = id;
    g.item_d = 14;
    return g;
}

} // namespace

TEST_F(ManagerTest, GiftItemCarriesEveryFieldInOrder)
{
    logged_in(7);
    barrage_gift g = gift(3, 21, 22, 23, 25);
    inject(6, &g);
    ASSERT_EQ(recorder->items.size(), 1u);
    const QVariantList expected = {7,  11, 12, QString("送礼人"), 23, 14, false, 25, 15, QString("娃娃"),
                                   QString("http://127.0.0.1:18080/gifts/3.png")};
    EXPECT_EQ(recorder->items[0], expected);
    EXPECT_EQ(recorder->items[0][6].type(), QVariant::Bool);
}

TEST_F(ManagerTest, GiftCombosWithinFifteenSeconds)
{
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    logged_in(7);
    auto send = [&](barrage_gift g) {
        recorder->clear();
        inject(6, &g);
        EXPECT_EQ(recorder->items.size(), 1u);
        return recorder->items.empty() ? QVariant() : recorder->items[0][6];
    };
    const barrage_gift a = gift(1);
    EXPECT_EQ(send(a), false);
    clock.advance(milliseconds(14000));
    EXPECT_EQ(send(a), true);
    clock.advance(milliseconds(15000) + nanoseconds(999999)); // 15000 whole ms
    EXPECT_EQ(send(a), true);
    clock.advance(milliseconds(15001));
    EXPECT_EQ(send(a), false);
    barrage_gift other_key = a;
    other_key.combo_key5 = 6;
    EXPECT_EQ(send(other_key), false) << "all five keys must match";
}

TEST_F(ManagerTest, GiftComboSlotsFillThenOverwriteTheFirst)
{
    logged_in(7);
    auto combo = [&](barrage_gift g) {
        recorder->clear();
        inject(6, &g);
        return recorder->items.size() == 1 && recorder->items[0][6].toBool();
    };
    const barrage_gift g1 = gift(1), g2 = gift(2), g3 = gift(7);
    EXPECT_FALSE(combo(g1)); // slot 1
    EXPECT_FALSE(combo(g2)); // slot 2
    EXPECT_FALSE(combo(g3)); // overwrites slot 1
    EXPECT_TRUE(combo(g2));
    EXPECT_FALSE(combo(g1)) << "g1 was overwritten by g3";
}

TEST_F(ManagerTest, SeedsKeepTheirOwnSlots)
{
    logged_in(7);
    auto send = [&](barrage_gift g) {
        recorder->clear();
        inject(6, &g);
        return recorder->items.size() == 1 ? recorder->items[0] : QVariantList();
    };
    const barrage_gift g1 = gift(1), g2 = gift(2), seed = gift(101);
    EXPECT_EQ(send(g1).value(6), false);
    EXPECT_EQ(send(g2).value(6), false);
    const QVariantList first_seed = send(seed);
    EXPECT_EQ(first_seed.value(0), 6) << "kind Seed";
    EXPECT_EQ(first_seed.value(6), false);
    EXPECT_EQ(send(seed).value(6), true);
    // The seeds did not take the gift slots: both gifts still combo.
    EXPECT_EQ(send(g1).value(6), true);
    EXPECT_EQ(send(g2).value(6), true);
}

TEST_F(ManagerTest, GiftsWithoutNameOrNicknameAreDropped)
{
    logged_in(7);
    barrage_gift unknown = gift(999);
    inject(6, &unknown);
    barrage_gift nameless = gift(1);
    nameless.nickname = {nullptr, 3};
    inject(6, &nameless);
    nameless.nickname = {"abc", 0};
    inject(6, &nameless);
    EXPECT_EQ(recorder->total(), 0u);
    EXPECT_EQ(standin().count("barrage_get_gift_name"), 1) << "the nickname is checked first";
}

TEST_F(ManagerTest, RoomCountsAreEmittedOnlyOnChange)
{
    manager& mm = logged_in(7);
    auto counts = [&](int audience, int starlight) {
        barrage_room_counts c{};
        c.audience = audience;
        c.starlight = starlight;
        inject(16, &c);
    };
    counts(0, 0);
    counts(5, 100);
    counts(5, 100);
    counts(6, 100);
    counts(6, 100);
    counts(6, 101);
    const std::vector<std::pair<int, int>> expected = {{5, 100}, {6, 100}, {6, 101}};
    EXPECT_EQ(recorder->room_info, expected);

    // A new log-in record starts the remembered pair at (0, 0) again.
    recorder->clear();
    mm.login(info_for(7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mm.current_state() == manager::kLoggedIn; }, 5000));
    counts(6, 101);
    counts(0, 0);
    const std::vector<std::pair<int, int>> again = {{6, 101}, {0, 0}};
    EXPECT_EQ(recorder->room_info, again);
}

TEST_F(ManagerTest, ClawResults)
{
    logged_in(7);
    const std::vector<std::pair<int, std::vector<std::pair<bool, int>>>> cases = {
        {0, {}}, {1, {{false, 42}}}, {2, {{true, 42}}}, {3, {}}, {-1, {}}, {99, {}}};
    for (const auto& [result, expected] : cases) {
        SCOPED_TRACE(result);
        recorder->clear();
        barrage_claw_result r{};
        r.uid = 42;
        r.result = result;
        inject(17, &r);
        EXPECT_EQ(recorder->claws, expected);
        EXPECT_EQ(recorder->total(), expected.size());
    }
}

TEST_F(ManagerTest, RoomData)
{
    logged_in(7);
    // The last text fills its own heap block with no zero byte after it, so a
    // read past its length runs off the block (AddressSanitizer reports it).
    const std::string unterminated = "http://127.0.0.1/p/10.png";
    std::unique_ptr<char[]> exact(new char[unterminated.size()]);
    std::memcpy(exact.get(), unterminated.data(), unterminated.size());
    struct Case
    {
        const char* name;
        barrage_text nickname;
        barrage_text portrait;
        QString expected_nickname;
        QString expected_portrait;
    };
    const std::vector<Case> cases = {
        {"zero byte inside the length ends the text", {"阿飞\0tail", 12}, text("http://127.0.0.1/p/9.png"),
         QString("阿飞"), QString("http://127.0.0.1/p/9.png")},
        {"null texts are empty", {nullptr, 5}, {nullptr, 0}, QString(), QString()},
        {"the length ends a text before its zero byte", {"阿飞tail", 6}, {"abcdef", 3}, QString("阿飞"),
         QString("abc")},
        {"no length, no text", {"bob", 0}, {"x", -1}, QString(), QString()},
        {"a text without a zero byte is read to its length", text("小明"),
         {exact.get(), static_cast<int>(unterminated.size())}, QString("小明"),
         QString::fromStdString(unterminated)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        barrage_room_data d{};
        d.room_id = 101;
        d.uid = 9;
        d.nickname = c.nickname;
        d.portrait = c.portrait;
        d.state = 2;
        inject(18, &d);
        ASSERT_EQ(recorder->room_data.size(), 1u);
        EXPECT_EQ(recorder->room_data[0], std::make_tuple(101, 9, c.expected_nickname, c.expected_portrait, 2));
    }
}

TEST_F(ManagerTest, NoticesAndOtherItems)
{
    logged_in(7);
    const std::vector<std::pair<int, QString>> codes = {
        {-4, "管理员被解除"}, {-2, "禁言已经被解除"}, {-1, "禁入已经被解除"}, {1, "被踢出直播间"},
        {2, "被禁言"},       {4, "成为了管理员"},   {3, ""},              {0, ""}};
    for (const auto& [code, expected] : codes) {
        SCOPED_TRACE(code);
        recorder->clear();
        barrage_manager_notice n{};
        n.nickname = text("房管");
        n.a = 31;
        n.b = 32;
        n.code = code;
        inject(12, &n);
        ASSERT_EQ(recorder->items.size(), 1u);
        EXPECT_EQ(recorder->items[0], (QVariantList{9, 31, 32, QString("房管"), expected}));
    }

    recorder->clear();
    barrage_social_notice s{};
    s.nickname = text("粉丝");
    s.a = 41;
    s.b = 42;
    s.extra = text("unused");
    inject(14, &s);
    inject(15, &s);
    s.extra = {nullptr, -1};
    inject(15, &s);
    const std::vector<QVariantList> expected = {{10, 41, 42, QString("粉丝"), QString("关注了主播")},
                                                {11, 41, 42, QString("粉丝"), QString("分享了直播间")},
                                                {11, 41, 42, QString("粉丝"), QString("分享了直播间")}};
    EXPECT_EQ(recorder->items, expected);

    recorder->clear();
    barrage_manager_notice anonymous{};
    anonymous.code = 1;
    inject(12, &anonymous);
    barrage_social_notice nobody{};
    inject(14, &nobody);
    inject(15, &nobody);
    barrage_webview empty_url{};
    inject(10, &empty_url);
    barrage_webview url{text("http://127.0.0.1/page")};
    inject(10, &url);
    barrage_ignored ignored{};
    ignored.text = text("whatever");
    inject(11, &ignored);
    inject(13, &ignored);
    EXPECT_EQ(recorder->webview, QStringList{"http://127.0.0.1/page"});
    EXPECT_EQ(recorder->total(), 1u);
}

TEST_F(ManagerTest, NullPayloadsAndUnknownCodesChangeNothing)
{
    manager& mm = logged_in(7);
    barrage_join_result join{0, 55};
    ASSERT_TRUE(mm.join_room(55));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mm.current_state() == manager::kInRoom; }, 5000));
    settle();
    recorder->clear();
    for (int code : {4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18}) {
        SCOPED_TRACE(code);
        inject(code, nullptr);
    }
    // Codes the manager does not handle, with a payload that would mean
    // something to a handler.
    for (int code : {0, 7, 8, 9, 19, 20, 99, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        inject(code, &join);
    }
    settle();
    EXPECT_EQ(recorder->total(), 0u);
    EXPECT_EQ(mm.current_state(), manager::kInRoom);
    EXPECT_EQ(mm.current_room_id(), 55);
    EXPECT_FALSE(mm.relink_timer_active());
}

TEST_F(ManagerTest, EventsAreDroppedWhileSuspended)
{
    manager& mm = logged_in(7);
    mm.suspend_events();
    EXPECT_EQ(mm.current_link_flag(), manager::events_dropped);
    barrage_chat_line line{};
    line.sender_uid = 8;
    line.nickname = text("bob");
    line.message = text("hi");
    barrage_room_counts counts{{0, 0}, 3, 4};
    barrage_claw_result claw{};
    claw.result = 2;
    barrage_join_result join{0, 55};
    inject(2, nullptr);
    inject(1, nullptr);
    inject(3, result_data(1));
    inject(4, &join);
    inject(5, &line);
    inject(16, &counts);
    inject(17, &claw);
    EXPECT_EQ(mm.current_state(), manager::kLoggedIn);
    EXPECT_EQ(mm.current_room_id(), 0);
    EXPECT_FALSE(mm.relink_timer_active());
    EXPECT_EQ(recorder->total(), 0u);

    mm.resume_events();
    inject(5, &line);
    EXPECT_EQ(recorder->contents, QStringList{"bob:hi"});
}

// The manager goes away while the library is still delivering: it clears its
// callback first, so nothing reaches the destroyed object.
TEST_F(ManagerTest, DestroyingTheManagerWhileEventsFlow)
{
    static const char kNick[] = "bob";
    static const char kText[] = "flood";
    for (int round = 0; round < 5; ++round) {
        logged_in(7);
        barrage_chat_line line{};
        line.sender_uid = 8;
        line.nickname = text(kNick);
        line.message = text(kText);
        for (int i = 0; i < 300; ++i)
            standin().inject_copy(5, &line, static_cast<int>(sizeof line));
        // The manager first: once it is gone nothing is emitted to the receiver.
        m.reset();
        recorder.reset();
        EXPECT_EQ(standin().calls().back(), "barrage_set_callback(null)");
        EXPECT_EQ(standin().wait_idle(5000), 0);
        standin().reset();
    }
}
