// The game road against the stand-in service: start, steering, holds, grab,
// result polls, release, and late replies.
#include "api/game/game.h"
#include "service_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

using namespace std::chrono_literals;
using web::korrin::api::qt::game;

namespace apitest {
namespace {

struct Outcome
{
    unsigned long long id = 0;
    game::play_error error = game::ok;
    int calls = 0;
};

class Game : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        g = game::instance();
        g->release();
        g->set_poll_interval(20ms);
        fake_now_ = std::chrono::steady_clock::now();
        g->set_clock([this] { return fake_now_; });
        control("result", {{"mode", "auto"}, {"unsettled_polls", 2}});
    }
    void TearDown() override
    {
        g->release();
        g->set_clock(nullptr);
        g->set_poll_interval(1000ms);
        pump_for(50);
        ServiceTest::TearDown();
    }

    game::callback record(Outcome* o)
    {
        return [o](unsigned long long id, game::play_error e, void* context) {
            EXPECT_EQ(context, nullptr);
            o->id = id;
            o->error = e;
            ++o->calls;
        };
    }

    // Starts a game in a free room and waits until it runs.
    std::string start(int room = 104)
    {
        Outcome o;
        QSignalSpy begun(g, &game::signal_game_begun);
        const auto r = g->play_begin(room, record(&o));
        EXPECT_EQ(r.first, game::ok);
        EXPECT_EQ(g->state(), game::start_sent);
        EXPECT_TRUE(pump_until([&] { return o.calls == 1; }));
        EXPECT_EQ(o.id, r.second);
        EXPECT_EQ(o.error, game::ok);
        EXPECT_EQ(begun.count(), 1);
        EXPECT_EQ(g->state(), game::playing);
        EXPECT_EQ(g->room_id(), room);
        return g->order_id();
    }

    // Waits for every outstanding steering reply (they change the held flag).
    size_t wait_steering(size_t n)
    {
        pump_until([&] { return steering().size() >= n; });
        pump_for(60);
        return steering().size();
    }

    std::vector<std::string> ops()
    {
        std::vector<std::string> out;
        const nlohmann::json all = steering();
        for (const auto& s : all)
            out.push_back(s["op"].get<std::string>() + ":" + std::to_string(s["direction"].get<int>()) + ":" +
                          std::to_string(s["index"].get<int>()));
        return out;
    }

    game* g = nullptr;
    std::chrono::steady_clock::time_point fake_now_;
};

} // namespace

TEST_F(Game, StartsOnceAndKeepsTheOrder)
{
    Outcome second;
    QSignalSpy begun(g, &game::signal_game_begun);
    const auto r = g->play_begin(104, nullptr);
    EXPECT_EQ(r.first, game::ok);
    const auto again = g->play_begin(105, record(&second));
    EXPECT_EQ(again.first, game::already_playing);
    EXPECT_EQ(again.second, game::kNoRequest);
    ASSERT_TRUE(pump_until([&] { return g->state() == game::playing; }));
    EXPECT_EQ(begun.count(), 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_FALSE(g->order_id().empty());
    const auto starts = recorded("game/logic/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["body"], "id=104");
    EXPECT_EQ(starts[0]["method"], "POST");
    EXPECT_EQ(g->play_begin(104, nullptr).first, game::already_playing);
}

TEST_F(Game, StartRefusals)
{
    struct Case
    {
        const char* name;
        int room;
        std::function<void()> arrange;
        game::play_error expected;
    };
    const std::vector<Case> cases = {
        {"machine taken", 103, [] {}, game::machine_taken},
        {"coins short", 104, [this] { control("user", {{"uid", kDemoUid}, {"coin", 0}, {"coupon", 0}}); }, game::not_enough_coins},
        {"unknown room", 999, [] {}, game::failed},
        {"server error", 104, [this] { script({{"path", "game/logic/start"}, {"status", 500}}); }, game::failed},
        {"not JSON", 104, [this] { script({{"path", "game/logic/start"}, {"body", "html"}}); }, game::failed},
        {"no order id in the reply", 104,
         [this] { script({{"path", "game/logic/start"}, {"code", 0}}); }, // data {} has no order id
         game::failed},
    };
    for (const Case& c : cases) {
        control("reset");
        c.arrange();
        Outcome o;
        QSignalSpy begun(g, &game::signal_game_begun);
        const auto r = g->play_begin(c.room, record(&o));
        EXPECT_EQ(r.first, game::ok) << c.name;
        ASSERT_TRUE(pump_until([&] { return o.calls == 1; })) << c.name;
        EXPECT_EQ(o.error, c.expected) << c.name;
        EXPECT_EQ(o.id, r.second) << c.name;
        EXPECT_EQ(g->state(), game::idle) << c.name;
        EXPECT_TRUE(g->order_id().empty()) << c.name;
        EXPECT_EQ(begun.count(), 0) << c.name;
    }
}

TEST_F(Game, NothingIsSentInTheWrongState)
{
    g->operate_click(game::up);
    g->operate_press_begin(game::down);
    g->operate_press_end();
    const auto r = g->play_end(nullptr, false);
    EXPECT_EQ(r.first, game::not_playing);
    EXPECT_EQ(r.second, game::kNoRequest);
    g->release(); // no room: nothing sent, still reset
    pump_for(200);
    EXPECT_TRUE(control("recorded")["requests"].empty());
    EXPECT_EQ(g->state(), game::idle);
}

TEST_F(Game, HoldsShorterAndLongerThan50ms)
{
    const std::string order = start();
    struct Case { int held_ms; const char* op; };
    const std::vector<Case> cases = {{0, "rocker_reverse"}, {50, "rocker_reverse"}, {51, "rocker_stop"}, {400, "rocker_stop"}};
    size_t n = 0;
    int index = 0;
    for (const Case& c : cases) {
        g->operate_press_begin(game::right);
        n = wait_steering(n + 1);
        EXPECT_TRUE(g->held()) << c.held_ms;
        fake_now_ += std::chrono::milliseconds(c.held_ms);
        g->operate_press_end();
        n = wait_steering(n + 1);
        EXPECT_FALSE(g->held()) << c.held_ms;
        const auto s = steering();
        EXPECT_EQ(s[n - 2]["op"], "rocker_start");
        EXPECT_EQ(s[n - 1]["op"], c.op) << c.held_ms;
        EXPECT_EQ(s[n - 2]["index"], index);
        EXPECT_EQ(s[n - 1]["index"], index) << "the stop carries its start's index";
        EXPECT_EQ(s[n - 1]["direction"], game::right);
        EXPECT_EQ(s[n - 1]["orderId"], order);
        ++index;
    }
    // A second end without a hold sends nothing.
    g->operate_press_end();
    EXPECT_EQ(wait_steering(n), n);
}

TEST_F(Game, RealTimeHold)
{
    g->set_clock(nullptr);
    start();
    g->operate_press_begin(game::up);
    wait_steering(1);
    ASSERT_TRUE(g->held());
    pump_for(120);
    g->operate_press_end();
    wait_steering(2);
    EXPECT_EQ(ops().back(), "rocker_stop:0:0");
}

TEST_F(Game, ClicksAndGrabWhileHeld)
{
    start();
    g->operate_click(game::left);
    wait_steering(1);
    g->operate_press_begin(game::up);
    wait_steering(2);
    fake_now_ += 100ms;
    g->operate_click(game::down); // ends the hold first
    wait_steering(4);
    g->operate_press_begin(game::right);
    wait_steering(5);
    ASSERT_TRUE(g->held());
    Outcome grab;
    QSignalSpy ended(g, &game::signal_game_ended);
    const auto r = g->play_end(record(&grab), false);
    EXPECT_EQ(r.first, game::ok);
    EXPECT_EQ(g->state(), game::grab_sent);
    ASSERT_TRUE(pump_until([&] { return grab.calls == 1; }));
    EXPECT_EQ(grab.error, game::ok);
    EXPECT_EQ(grab.id, r.second);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(g->held()); // the grab ended the hold without a stop
    // Requests run side by side, so the service may see them in another order.
    auto sent = ops();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"rocker_click:1:2", "rocker_click:2:0", "rocker_click:4:4",
                                              "rocker_start:0:1", "rocker_start:3:3", "rocker_stop:0:1"}));
    const auto grabs = recorded("game/logic/rocker_click");
    ASSERT_FALSE(grabs.empty());
    std::string body;
    for (const auto& r : grabs)
        if (r["body"].get<std::string>().find("&direction=4&") != std::string::npos)
            body = r["body"];
    EXPECT_EQ(body.rfind("id=104&orderId=" + g->order_id() + "&direction=4&index=4&ot=", 0), 0u) << body;
}

TEST_F(Game, SteeringReachesTheServiceInTheOrderItWasMade)
{
    start();
    // The first steering request is slow at the service; the others, sent
    // right after it, must still be acted on after it.
    script({{"path", "game/logic/rocker_click"}, {"count", 1}, {"delay_ms", 300}});
    const int directions[] = {game::left, game::right, game::up, game::down, game::left};
    std::vector<std::string> expected;
    int index = 0;
    for (int d : directions) {
        g->operate_click(d);
        expected.push_back("rocker_click:" + std::to_string(d) + ":" + std::to_string(index++));
    }
    g->operate_press_begin(game::right);
    expected.push_back("rocker_start:" + std::to_string(game::right) + ":" + std::to_string(index++));
    // The grab drops steering still waiting, so it comes once all is sent.
    ASSERT_TRUE(pump_until([&] { return steering().size() == expected.size(); }));
    Outcome grab;
    ASSERT_EQ(g->play_end(record(&grab), false).first, game::ok);
    expected.push_back("rocker_click:4:" + std::to_string(index++));
    ASSERT_TRUE(pump_until([&] { return grab.calls == 1; }));
    EXPECT_EQ(grab.error, game::ok);
    EXPECT_EQ(ops(), expected);
}

TEST_F(Game, ResultSettles)
{
    struct Case { const char* mode; bool caught; };
    for (const Case& c : {Case{"caught", true}, Case{"missed", false}}) {
        control("reset");
        control("result", {{"mode", c.mode}, {"unsettled_polls", 2}});
        const std::string order = start();
        QSignalSpy result(g, &game::signal_game_result);
        g->play_end(nullptr, false);
        ASSERT_TRUE(pump_until([&] { return result.count() == 1; })) << c.mode;
        const QList<QVariant> args = result.takeFirst();
        EXPECT_EQ(args[0].toBool(), c.caught) << c.mode;
        EXPECT_GT(args[1].toInt(), 0) << "playTimes";
        if (!c.caught) {
            EXPECT_GT(args[2].toInt(), 0) << "a miss pays fish balls";
        }
        EXPECT_EQ(args[3].toString().toStdString(), order);
        EXPECT_EQ(g->state(), game::idle);
        const auto polls = recorded("game/logic/result");
        ASSERT_EQ(polls.size(), 3u) << c.mode;
        EXPECT_EQ(polls.back()["body"], "orderId=" + order);
        pump_for(100);
        EXPECT_EQ(result.count(), 0);
        g->release();
    }
}

// A service that never settles: fifteen replies are considered; the poll
// after them gives up, is sent before the give-up is announced, and what it
// brings back is dropped.
TEST_F(Game, NeverSettledGivesUpWithTheSixteenthPoll)
{
    // Fifteen unsettled answers; the sixteenth poll is answered with a
    // settled catch, which must change nothing.
    control("result", {{"mode", "caught"}, {"unsettled_polls", game::kMaxPolls}});
    const std::string order = start();
    QSignalSpy result(g, &game::signal_game_result);
    size_t seenAtGiveUp = 0;
    bool lastPollWhileHandled = false;
    int stateAtGiveUp = -1;
    QObject handler; // ends the connection with the test
    QObject::connect(g, &game::signal_game_result, &handler, [&] {
        stateAtGiveUp = g->state();
        seenAtGiveUp = recorded("game/logic/result").size();
        // As the player's give-up dialog does: a loop of its own while the
        // signal is handled, here until the service has answered the last
        // poll (longer than its time-out if it never comes).
        lastPollWhileHandled = pump_until(
            [&] {
                const auto polls = recorded("game/logic/result");
                return polls.size() == size_t(game::kMaxPolls + 1) && polls.back()["status"] != 0;
            },
            20000);
        pump_for(300); // the catch comes back meanwhile
    });
    g->play_end(nullptr, false);
    ASSERT_TRUE(pump_until([&] { return result.count() == 1; }, 10000));
    EXPECT_TRUE(lastPollWhileHandled) << "the last poll waited for the give-up to be handled";
    EXPECT_GE(seenAtGiveUp, size_t(game::kMaxPolls));
    EXPECT_EQ(stateAtGiveUp, game::idle);
    EXPECT_EQ(result[0][0].toBool(), false);
    EXPECT_EQ(result[0][1].toInt(), 0);
    EXPECT_EQ(result[0][2].toInt(), 0);
    EXPECT_EQ(result[0][3].toString().toStdString(), order);
    const auto polls = recorded("game/logic/result");
    ASSERT_EQ(polls.size(), size_t(game::kMaxPolls + 1));
    EXPECT_EQ(polls.back()["body"], "orderId=" + order);
    pump_for(300);
    EXPECT_EQ(recorded("game/logic/result").size(), 16u);
    EXPECT_EQ(result.count(), 1) << "the reply to the last poll settled the game";
    EXPECT_EQ(g->state(), game::idle);
}

TEST_F(Game, UnsettledAndFailedPollsKeepPolling)
{
    control("result", {{"mode", "caught"}, {"unsettled_polls", 3}});
    start();
    script({{"path", "game/logic/result"}, {"status", 500}});
    script({{"path", "game/logic/result"}, {"body", "html"}});
    QSignalSpy result(g, &game::signal_game_result);
    g->play_end(nullptr, false);
    ASSERT_TRUE(pump_until([&] { return result.count() == 1; }));
    EXPECT_TRUE(result[0][0].toBool());
    // Three unsettled answers and the settling one, plus the page that the
    // service sent in place of one of them.
    EXPECT_EQ(recorded("game/logic/result").size(), 5u);
}

TEST_F(Game, TimedOutEndPollsAfterOneSecond)
{
    g->set_poll_interval(1000ms);
    start();
    QSignalSpy ended(g, &game::signal_game_ended);
    Outcome o;
    const auto before = control("recorded")["requests"].size();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = g->play_end(record(&o), true);
    EXPECT_EQ(r.first, game::ok);
    EXPECT_EQ(r.second, game::kNoRequest);
    EXPECT_EQ(ended.count(), 1); // at once
    EXPECT_EQ(g->state(), game::awaiting_result);
    ASSERT_TRUE(pump_until([&] { return !recorded("game/logic/result").empty(); }, 3000));
    const auto waited = std::chrono::steady_clock::now() - t0;
    // One poll interval (1 s) after the end; a second interval or more would be 2 s.
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 1800ms);
    EXPECT_EQ(control("recorded")["requests"].size(), before + 1); // no grab was sent
    EXPECT_EQ(o.calls, 0);
}

TEST_F(Game, FailedGrabLetsThePlayerGrabAgain)
{
    start();
    script({{"path", "game/logic/rocker_click"}, {"status", 500}});
    Outcome o;
    QSignalSpy ended(g, &game::signal_game_ended);
    g->play_end(record(&o), false);
    ASSERT_TRUE(pump_until([&] { return o.calls == 1; }));
    EXPECT_EQ(o.error, game::failed);
    EXPECT_EQ(g->state(), game::playing);
    EXPECT_EQ(ended.count(), 0);
    g->play_end(record(&o), false);
    ASSERT_TRUE(pump_until([&] { return o.calls == 2; }));
    EXPECT_EQ(o.error, game::ok);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(Game, IndicesCountAcrossGamesUntilRelease)
{
    control("result", {{"mode", "missed"}, {"unsettled_polls", 0}});
    start(104);
    for (int i = 0; i < 7; ++i)
        g->operate_click(i % 4);
    // Requests run side by side: a click still on its way when the grab
    // settles the order would be refused by the service.
    ASSERT_EQ(wait_steering(7), 7u);
    QSignalSpy result(g, &game::signal_game_result);
    g->play_end(nullptr, false); // index 7
    ASSERT_TRUE(pump_until([&] { return result.count() == 1; }));
    EXPECT_EQ(g->operation_index(), 8);
    // The next game on the same machine, without release.
    start(104);
    g->operate_click(game::up);
    ASSERT_EQ(wait_steering(9), 9u);
    EXPECT_EQ(steering().back()["index"], 8);
    // Release resets the count and frees the machine.
    g->release();
    EXPECT_EQ(g->operation_index(), 0);
    EXPECT_EQ(g->room_id(), 0);
    EXPECT_TRUE(g->order_id().empty());
    ASSERT_TRUE(pump_until([&] { return !recorded("game/logic/release").empty(); }));
    const std::string body = recorded("game/logic/release")[0]["body"];
    EXPECT_EQ(body.rfind("id=104&ot=", 0), 0u) << body;
    start(104);
    g->operate_click(game::up);
    ASSERT_EQ(wait_steering(10), 10u);
    EXPECT_EQ(steering().back()["index"], 0);
}

// A start reply that arrives after release must not start play.
TEST_F(Game, StartReplyAfterReleaseStartsNothing)
{
    script({{"path", "game/logic/start"}, {"delay_ms", 300}});
    Outcome o;
    QSignalSpy begun(g, &game::signal_game_begun);
    g->play_begin(104, record(&o));
    g->release();
    EXPECT_EQ(g->state(), game::idle);
    pump_for(700);
    EXPECT_EQ(o.calls, 0);
    EXPECT_EQ(begun.count(), 0);
    EXPECT_EQ(g->state(), game::idle);
    EXPECT_TRUE(g->order_id().empty());

    // Released and started elsewhere before the old reply came: only the new
    // game's reply counts.
    control("reset");
    script({{"path", "game/logic/start"}, {"delay_ms", 400}});
    g->play_begin(104, record(&o));
    g->release();
    const std::string order = start(105);
    pump_for(700);
    EXPECT_EQ(o.calls, 0); // the released start's callback never runs
    EXPECT_EQ(g->room_id(), 105);
    EXPECT_EQ(g->order_id(), order);
    EXPECT_EQ(g->state(), game::playing);
}

// Replies of a released game do not act on the next one.
TEST_F(Game, LateRepliesAfterReleaseAreDropped)
{
    start();
    script({{"path", "game/logic/rocker_click"}, {"delay_ms", 300}, {"status", 500}});
    Outcome o;
    g->play_end(record(&o), false);
    g->release();
    pump_for(600);
    EXPECT_EQ(o.calls, 0);
    EXPECT_EQ(g->state(), game::idle);

    start();
    script({{"path", "game/logic/rocker_start"}, {"delay_ms", 300}});
    g->operate_press_begin(game::left);
    g->release();
    pump_for(600);
    EXPECT_FALSE(g->held());
}

// A game given up on leaves nothing behind that could settle the next one.
TEST_F(Game, GivenUpPollDoesNotSettleTheNextGame)
{
    control("result", {{"mode", "never"}});
    script({{"path", "game/logic/result"}, {"count", game::kMaxPolls}});  // answered at once
    script({{"path", "game/logic/result"}, {"delay_ms", 700}});           // the give-up's poll, late
    script({{"path", "game/logic/result"}, {"count", 14}, {"code", 7}});      // the next game's first polls fail
    const std::string first = start();
    QSignalSpy results(g, &game::signal_game_result);
    g->play_end(nullptr, false);
    ASSERT_TRUE(pump_until([&] { return results.count() == 1; }));
    EXPECT_FALSE(results[0][0].toBool());
    EXPECT_EQ(results[0][3].toString().toStdString(), first);
    // The give-up's poll must have taken its late answer before the next
    // game's polls reach the service, however slowly it travels.
    ASSERT_TRUE(pump_until([&] { return recorded("game/logic/result").size() == size_t(game::kMaxPolls + 1); }));

    // The old order settles as a catch, and a new game on the same machine
    // reaches its result wait.
    control("result", {{"mode", "caught"}, {"unsettled_polls", 0}});
    g->set_poll_interval(100ms);
    const std::string second = start();
    ASSERT_NE(second, first);
    g->play_end(nullptr, false);
    ASSERT_TRUE(pump_until([&] { return g->state() == game::awaiting_result; }));
    pump_for(1000);
    EXPECT_EQ(results.count(), 1) << "the old game's catch settled the new one";
    control("result", {{"mode", "missed"}});
    ASSERT_TRUE(pump_until([&] { return results.count() == 2; }, 8000));
    EXPECT_FALSE(results[1][0].toBool()) << "the old game's catch settled the new one";
    EXPECT_EQ(results[1][3].toString().toStdString(), second);
    ASSERT_EQ(recorded("game/logic/result").size(), size_t(game::kMaxPolls + 1 + 14 + 1));
    pump_for(100);
    EXPECT_EQ(results.count(), 2);
}

// Leaving while the start request is on its way: the service may already
// have taken the coins and the machine, so the machine is given back.
TEST_F(Game, ReleaseDuringStartGivesTheMachineBack)
{
    script({{"path", "game/logic/start"}, {"delay_ms", 300}});
    Outcome o;
    g->play_begin(104, record(&o));
    ASSERT_TRUE(pump_until([&] { return !recorded("game/logic/start").empty(); })); // at the service
    g->release();
    EXPECT_TRUE(recorded("game/logic/release").empty()); // nothing known to release yet
    ASSERT_TRUE(pump_until([&] { return !recorded("game/logic/release").empty(); }));
    const std::string body = recorded("game/logic/release")[0]["body"];
    EXPECT_EQ(body.rfind("id=104&ot=", 0), 0u) << body;
    EXPECT_EQ(o.calls, 0);
    EXPECT_EQ(g->state(), game::idle);

    // Another player can take the machine now.
    pump_for(50);
    const nlohmann::json other = control("login", {{"uid", 20009}});
    util::session::instance().set_sid(other["sid"].get<std::string>());
    Outcome taken;
    g->play_begin(104, record(&taken));
    ASSERT_TRUE(pump_until([&] { return taken.calls == 1; }));
    EXPECT_EQ(taken.error, game::ok);

    // A refused start leaves nothing to give back.
    g->release();
    ASSERT_TRUE(pump_until([&] { return recorded("game/logic/release").size() == 2; }));
    control("room", {{"id", 104}, {"uid", 20008}});
    const size_t releases = recorded("game/logic/release").size();
    util::session::instance().set_sid(kDemoSid);
    script({{"path", "game/logic/start"}, {"delay_ms", 200}});
    g->play_begin(104, nullptr); // taken by the other player: code 1
    g->release();
    pump_for(450);
    EXPECT_EQ(recorded("game/logic/release").size(), releases);
}

// Leaving while the start still waits in the lane: it is never sent, so
// neither the machine nor the coins are taken.
TEST_F(Game, ReleaseBeforeTheStartIsSentTakesNothing)
{
    start(104);
    const int coins = control("user", {{"uid", kDemoUid}})["coin"].get<int>();
    script({{"path", "game/logic/release"}, {"delay_ms", 600}});
    g->release(); // slow at the service: the lane is busy with it
    Outcome o;
    QSignalSpy begun(g, &game::signal_game_begun);
    g->play_begin(105, record(&o));
    g->release();
    pump_for(1200);
    EXPECT_EQ(recorded("game/logic/start").size(), 1u) << "the second start went out";
    EXPECT_EQ(recorded("game/logic/release").size(), 1u);
    EXPECT_EQ(o.calls, 0);
    EXPECT_EQ(begun.count(), 0);
    const nlohmann::json me = control("user", {{"uid", kDemoUid}});
    EXPECT_EQ(me["coin"].get<int>(), coins) << "the second start was paid";
    // The start that never went out is still answered once, so nothing
    // waits for it.
    EXPECT_EQ(web::http::qt::detail::manager::instance()->pending(), 0u);
}

// A hold still running when the game ends belongs to that game: the next
// game's first key sends its own request, never a stop of the old press.
TEST_F(Game, HoldNeverOutlivesItsGame)
{
    control("result", {{"mode", "missed"}, {"unsettled_polls", 0}});
    for (const bool timed_out : {true, false}) {
        control("reset");
        control("result", {{"mode", "missed"}, {"unsettled_polls", 0}});
        const std::string first = start();
        g->operate_press_begin(game::left);
        ASSERT_EQ(wait_steering(1), 1u);
        ASSERT_TRUE(g->held());
        fake_now_ += 300ms;
        QSignalSpy result(g, &game::signal_game_result);
        g->play_end(nullptr, timed_out);
        EXPECT_FALSE(g->held()) << timed_out;
        ASSERT_TRUE(pump_until([&] { return result.count() == 1; })) << timed_out;
        const std::string second = start();
        ASSERT_NE(second, first);
        g->operate_click(game::up);
        const size_t n = timed_out ? 2 : 3; // the grab counts when there was one
        ASSERT_EQ(wait_steering(n), n) << timed_out;
        const auto s = steering();
        EXPECT_EQ(s[n - 1]["op"], "rocker_click") << timed_out;
        EXPECT_EQ(s[n - 1]["orderId"], second) << timed_out;
        for (const auto& e : s)
            EXPECT_NE(e["op"], "rocker_stop") << timed_out;
        g->release();
        pump_for(50);
    }
}

// However late the hold's start is answered, a release stops the claw:
// the stop follows the start on the lane, with the start's index.
TEST_F(Game, SlowHoldStartStillStops)
{
    start();
    script({{"path", "game/logic/rocker_start"}, {"delay_ms", 800}});
    g->operate_press_begin(game::left);
    fake_now_ += 66ms; // a 300 ms press: the hold began after 234 ms
    g->operate_press_end();
    EXPECT_FALSE(g->held());
    ASSERT_EQ(wait_steering(2), 2u);
    EXPECT_EQ(ops(), (std::vector<std::string>{"rocker_start:2:0", "rocker_stop:2:0"}));
    pump_for(100);
    EXPECT_FALSE(g->held()) << "the late start reply opened the hold again";
    // The next click sends no second stop.
    g->operate_click(game::right);
    ASSERT_EQ(wait_steering(3), 3u);
    EXPECT_EQ(ops().back(), "rocker_click:3:1");
}

// A grab never waits behind steering that is still queued: the queued
// steering is dropped, and a released game's queue is never sent.
TEST_F(Game, GrabAndReleaseDropQueuedSteering)
{
    struct Case
    {
        const char* name;
        bool release;
    };
    for (const Case c : {Case{"grab", false}, Case{"release", true}}) {
        control("reset");
        start();
        script({{"path", "game/logic/rocker_click"}, {"delay_ms", 1500}, {"count", 1}});
        g->operate_click(game::left); // on its way, slow
        ASSERT_TRUE(pump_until([&] { return !recorded("game/logic/rocker_click").empty(); })) << c.name;
        for (int i = 0; i < 4; ++i)
            g->operate_click(game::right); // queued behind it
        Outcome grab;
        QElapsedTimer clock;
        clock.start();
        if (c.release) {
            g->release();
            ASSERT_TRUE(pump_until([&] { return !recorded("game/logic/release").empty(); }, 8000)) << c.name;
        } else {
            g->play_end(record(&grab), false);
            ASSERT_TRUE(pump_until([&] { return grab.calls == 1; }, 8000)) << c.name;
            EXPECT_EQ(grab.error, game::ok);
        }
        // Only the slow click was ahead (1.5 s); four more at 0 s each would
        // not fail this, but the service would have acted on them.
        EXPECT_LT(clock.elapsed(), 4000) << c.name;
        std::vector<std::string> expected{"rocker_click:2:0"};
        if (!c.release)
            expected.push_back("rocker_click:4:5");
        pump_until([&] { return ops() == expected; });
        pump_for(200); // nothing queued follows
        EXPECT_EQ(ops(), expected) << c.name;
        g->release();
        pump_for(50);
    }
}

// The countdown runs out while the grab is on its way, and the grab fails:
// the game ends as a timed-out one and its result is polled for.
TEST_F(Game, FailedGrabAfterTheCountdownStillEnds)
{
    control("result", {{"mode", "missed"}, {"unsettled_polls", 1}});
    start();
    script({{"path", "game/logic/rocker_click"}, {"delay_ms", 300}, {"status", 500}});
    QSignalSpy ended(g, &game::signal_game_ended);
    QSignalSpy result(g, &game::signal_game_result);
    Outcome grab;
    g->play_end(record(&grab), false);
    EXPECT_EQ(g->play_end(nullptr, true).first, game::ok); // the countdown's end
    ASSERT_TRUE(pump_until([&] { return grab.calls == 1; }));
    EXPECT_EQ(grab.error, game::failed);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_NE(g->state(), game::playing);
    ASSERT_TRUE(pump_until([&] { return result.count() == 1; }));
    EXPECT_FALSE(result[0][0].toBool());
    EXPECT_EQ(g->state(), game::idle);

    // Without the countdown's end the player may grab again, as before.
    start();
    script({{"path", "game/logic/rocker_click"}, {"status", 500}});
    g->play_end(record(&grab), false);
    ASSERT_TRUE(pump_until([&] { return grab.calls == 2; }));
    EXPECT_EQ(g->state(), game::playing);
}

} // namespace apitest
