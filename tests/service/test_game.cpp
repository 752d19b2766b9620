// The game road: start, steering, grab, result polling, release.
#include "fixture.h"

#include <chrono>
#include <thread>

namespace servicetest {

namespace {
int coins(Client& c, const std::string& sid)
{
    return c.get("user/rich/info", sid).data()["coin"].get<int>();
}
} // namespace

TEST_F(ServiceTest, StartCodesAndCoins)
{
    service_->control("user", {{"uid", kDemoUid}, {"coupon", 0}}); // a coupon would pay first
    const int before = coins(*client_, kDemoSid);
    const Reply rooms = client_->get("game/room/recommend?page=1");
    const int price = rooms.data()["list"][0]["wawa"]["coin"].get<int>();     // room 101
    const int price102 = rooms.data()["list"][1]["wawa"]["coin"].get<int>();  // room 102

    Reply r = client_->post("game/logic/start", "id=101", kDemoSid);
    ASSERT_EQ(r.code(), 0) << r.body;
    ASSERT_TRUE(r.data()["orderId"].is_string());
    EXPECT_FALSE(r.data()["orderId"].get<std::string>().empty());
    EXPECT_EQ(coins(*client_, kDemoSid), before - price);

    // Another player meets the taken machine, and a machine of the demo data.
    const std::string other = login(30001);
    EXPECT_EQ(client_->post("game/logic/start", "id=101", other).code(), 1);
    EXPECT_EQ(client_->post("game/logic/start", "id=103", other).code(), 1);
    EXPECT_EQ(coins(*client_, other), 1000); // refused starts cost nothing

    // Short of coins.
    service_->control("user", {{"uid", 30001}, {"coin", price102 - 1}});
    r = client_->post("game/logic/start", "id=102", other);
    EXPECT_EQ(r.code(), 10);
    EXPECT_FALSE(r.doc["message"].get<std::string>().empty());
    EXPECT_EQ(coins(*client_, other), price102 - 1);

    // Exactly enough is enough.
    service_->control("user", {{"uid", 30001}, {"coin", price102}});
    EXPECT_EQ(client_->post("game/logic/start", "id=102", other).code(), 0);
    EXPECT_EQ(coins(*client_, other), 0);

    EXPECT_NE(client_->post("game/logic/start", "id=999", kDemoSid).code(), 0);
    EXPECT_NE(client_->post("game/logic/start", "", kDemoSid).code(), 0);
}

TEST_F(ServiceTest, SteeringIsRecordedWithItsIndices)
{
    const std::string order = startGame(104, kDemoSid);
    ASSERT_FALSE(order.empty());
    const std::string head = "id=104&orderId=" + order;
    // A long press (start, stop with the press's index), a click, a short press
    // (start, reverse), as the client sends them.
    struct Step { std::string op; int direction; int index; };
    const std::vector<Step> steps = {
        {"rocker_start", 0, 0}, {"rocker_stop", 0, 0}, {"rocker_click", 2, 1}, {"rocker_start", 3, 2}, {"rocker_reverse", 3, 2}};
    for (const Step& s : steps) {
        const Reply r = client_->post("game/logic/" + s.op,
                                      head + "&direction=" + std::to_string(s.direction) + "&index="
                                          + std::to_string(s.index) + "&ot=1700000000000",
                                      kDemoSid);
        EXPECT_EQ(r.code(), 0) << s.op;
        EXPECT_TRUE(r.data().is_object() && r.data().empty());
    }
    // The grab.
    EXPECT_EQ(client_->post("game/logic/rocker_click", head + "&direction=4&index=3&ot=1", kDemoSid).code(), 0);

    const json steering = service_->control("recorded")["steering"];
    ASSERT_EQ(steering.size(), steps.size() + 1);
    std::vector<int> indices;
    for (const json& s : steering) {
        EXPECT_EQ(s["orderId"], order);
        EXPECT_EQ(s["room"], 104);
        indices.push_back(s["index"].get<int>());
    }
    EXPECT_EQ(indices, (std::vector<int>{0, 0, 1, 2, 2, 3}));
    EXPECT_EQ(steering[2]["direction"], 2);
    EXPECT_EQ(steering.back()["op"], "rocker_click");
    EXPECT_EQ(steering.back()["direction"], 4);
    EXPECT_EQ(steering[1]["op"], "rocker_stop");

    // Steering a game that is not the player's is refused and not recorded.
    const std::string other = login(30002);
    EXPECT_NE(client_->post("game/logic/rocker_click", head + "&direction=1&index=9&ot=1", other).code(), 0);
    EXPECT_NE(client_->post("game/logic/rocker_click", "id=104&orderId=bogus&direction=1&index=9&ot=1", kDemoSid).code(), 0);
    EXPECT_EQ(service_->control("recorded")["steering"].size(), steps.size() + 1);
}

TEST_F(ServiceTest, ResultIsUnsettledForTwoPollsThenSettled)
{
    const std::string order = startGame(105, kDemoSid);
    ASSERT_FALSE(order.empty());
    client_->post("game/logic/rocker_click", "id=105&orderId=" + order + "&direction=4&index=0&ot=1", kDemoSid);
    for (int i = 0; i < 2; ++i) {
        const Reply r = poll(order);
        ASSERT_EQ(r.code(), 0);
        EXPECT_TRUE(validResult(r.data())) << r.body;
        EXPECT_NE(r.data()["stage"], 4) << "poll " << i;
    }
    const Reply settled = poll(order);
    ASSERT_EQ(settled.code(), 0);
    const json& d = settled.data();
    EXPECT_TRUE(validResult(d)) << settled.body;
    EXPECT_TRUE(hasKeys(d, {"id", "dateline", "orderId", "uid", "rid", "playTimes", "clawTimes", "video", "coin",
                            "fishball", "coupon", "awardFishball", "state", "stage", "wawa"}));
    EXPECT_EQ(d["stage"], 4);
    EXPECT_EQ(d["orderId"], order);
    EXPECT_EQ(d["uid"], kDemoUid);
    EXPECT_EQ(d["rid"], 105);
    EXPECT_GE(d["playTimes"].get<int>(), 1);
    EXPECT_TRUE(d["wawa"].contains("fishBall"));
    // Later polls repeat the same outcome.
    const Reply again = poll(order);
    EXPECT_EQ(again.data()["state"], d["state"]);
    EXPECT_EQ(again.data()["stage"], 4);
    // Nobody else reads this order.
    EXPECT_NE(poll(order, login(30003)).code(), 0);
    EXPECT_NE(poll("no-such-order").code(), 0);
}

TEST_F(ServiceTest, SeededOutcomesCatchSomeAndMissSomeTheSameWayEachRun)
{
    auto play = [&](int games) {
        std::vector<int> states;
        service_->control("result", {{"unsettled_polls", 0}});
        service_->control("user", {{"uid", kDemoUid}, {"coin", 100000}});
        for (int i = 0; i < games; ++i) {
            const std::string order = startGame(108, kDemoSid);
            EXPECT_FALSE(order.empty());
            const Reply r = poll(order);
            EXPECT_EQ(r.data()["stage"], 4);
            states.push_back(r.data()["state"].get<int>());
            if (r.data()["state"] != 2) { // a miss pays the consolation fish balls
                EXPECT_GT(r.data()["awardFishball"].get<int>(), 0);
            }
        }
        return states;
    };
    const std::vector<int> first = play(12);
    EXPECT_GT(std::count(first.begin(), first.end(), 2), 0);
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](int s) { return s != 2; }), 0);
    service_->control("reset");
    EXPECT_EQ(play(12), first);
}

TEST_F(ServiceTest, ForcedResults)
{
    struct Case { const char* mode; int state; };
    for (const Case& c : {Case{"caught", 2}, Case{"missed", 3}}) {
        service_->control("result", {{"mode", c.mode}, {"unsettled_polls", 1}});
        for (int game = 0; game < 3; ++game) {
            const std::string order = startGame(106, kDemoSid);
            ASSERT_FALSE(order.empty());
            EXPECT_NE(poll(order).data()["stage"], 4);
            const Reply r = poll(order);
            EXPECT_EQ(r.data()["stage"], 4) << c.mode;
            EXPECT_EQ(r.data()["state"], c.state) << c.mode;
        }
    }
    // A caught doll joins the room's catches, first.
    const json catches = client_->get("common/room/wawa/106/1").data()["list"];
    EXPECT_EQ(catches[0]["user"]["uid"], kDemoUid);

    service_->control("result", {{"mode", "never"}});
    const std::string order = startGame(106, kDemoSid);
    for (int i = 0; i < 17; ++i) {
        const Reply r = poll(order);
        ASSERT_EQ(r.code(), 0);
        EXPECT_TRUE(validResult(r.data()));
        EXPECT_NE(r.data()["stage"], 4);
    }
    EXPECT_EQ(service_->control("result", {{"mode", "sometimes"}}).count("error"), 1u);
}

TEST_F(ServiceTest, ReleaseFreesTheMachine)
{
    const std::string order = startGame(109, kDemoSid);
    ASSERT_FALSE(order.empty());
    Reply info = client_->get("common/room/info/109");
    EXPECT_EQ(info.data()["state"], 3);
    EXPECT_EQ(info.data()["user"]["uid"], kDemoUid);

    // Another player's release does not free it.
    const std::string other = login(30004);
    EXPECT_EQ(client_->post("game/logic/release", "id=109&ot=1", other).code(), 0);
    EXPECT_EQ(client_->post("game/logic/start", "id=109", other).code(), 1);

    EXPECT_EQ(client_->post("game/logic/release", "id=109&ot=1", kDemoSid).code(), 0);
    info = client_->get("common/room/info/109");
    EXPECT_EQ(info.data()["state"], 2);
    EXPECT_EQ(info.data()["user"]["uid"], 0);
    const Reply rooms = client_->get("game/room/recommend?page=1");
    for (const json& room : rooms.data()["list"])
        if (room["id"] == 109) {
            EXPECT_EQ(room["state"], 2);
            EXPECT_EQ(room["uid"], 0);
        }
    EXPECT_EQ(client_->post("game/logic/start", "id=109", other).code(), 0);
}

TEST_F(ServiceTest, PlayerMayPlayAgainWhileHoldingTheMachine)
{
    service_->control("result", {{"unsettled_polls", 0}});
    const std::string first = startGame(111, kDemoSid);
    EXPECT_EQ(poll(first).data()["stage"], 4);
    // Settled but not released: the machine is still this player's.
    EXPECT_EQ(client_->post("game/logic/start", "id=111", login(30005)).code(), 1);
    const std::string second = startGame(111, kDemoSid);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
}

// What a player pays and sees, as the client shows it: a coupon pays
// first, a game left before the claw moved is given back, the time played
// ends at the grab, new catches reach 我的战利品, consolation is 鱼丸.
TEST_F(ServiceTest, CouponsRefundsPlayTimeAndCatches)
{
    service_->control("user", {{"uid", kDemoUid}, {"coupon", 1}});
    const int before = coins(*client_, kDemoSid);
    std::string order = startGame(104, kDemoSid);
    ASSERT_FALSE(order.empty());
    json rich = client_->get("user/rich/info", kDemoSid).data();
    EXPECT_EQ(rich["coin"].get<int>(), before) << "coins taken while a coupon was there";
    EXPECT_EQ(rich["coupon"].get<int>(), 0);

    // Released before any steering: the coupon comes back; the next
    // game, with no coupon, costs coins, and leaving it comes back too.
    EXPECT_EQ(client_->post("game/logic/release", "id=104&ot=1", kDemoSid).code(), 0);
    EXPECT_EQ(client_->get("user/rich/info", kDemoSid).data()["coupon"].get<int>(), 1);
    service_->control("user", {{"uid", kDemoUid}, {"coupon", 0}});
    order = startGame(104, kDemoSid);
    EXPECT_LT(coins(*client_, kDemoSid), before);
    client_->post("game/logic/release", "id=104&ot=1", kDemoSid);
    EXPECT_EQ(coins(*client_, kDemoSid), before);

    // Steered, then left: paid.
    order = startGame(104, kDemoSid);
    client_->post("game/logic/rocker_click", "id=104&orderId=" + order + "&direction=1&index=0&ot=1", kDemoSid);
    client_->post("game/logic/release", "id=104&ot=1", kDemoSid);
    EXPECT_LT(coins(*client_, kDemoSid), before);

    // Played 1.2 s to the grab, then polled for 1.5 s more: 1 second.
    service_->control("result", {{"mode", "caught"}, {"unsettled_polls", 1}});
    order = startGame(104, kDemoSid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    client_->post("game/logic/rocker_click", "id=104&orderId=" + order + "&direction=4&index=0&ot=1", kDemoSid);
    EXPECT_NE(poll(order).data()["stage"], 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const json settled = poll(order).data();
    ASSERT_EQ(settled["stage"], 4);
    EXPECT_EQ(settled["playTimes"].get<int>(), 1) << "counted past the grab";

    const Reply mine = client_->raw("GET", "/pc/trophy/list?sid=" + std::string(kDemoSid));
    ASSERT_EQ(mine.doc["code"], 0) << mine.body;
    ASSERT_FALSE(mine.doc["data"]["list"].empty());
    EXPECT_EQ(mine.doc["data"]["list"][0]["name"], "凯蒂猫"); // room 104's doll
    const Reply page = client_->raw("GET", "/pc/trophy/spoils.html");
    EXPECT_NE(page.body.find("/pc/trophy/list"), std::string::npos);

    // A miss pays 鱼丸, in the client's word.
    service_->control("result", {{"mode", "missed"}, {"unsettled_polls", 0}});
    order = startGame(104, kDemoSid);
    ASSERT_EQ(poll(order).data()["stage"], 4);
    const std::string accid = client_->get("grant/im/token", kDemoSid).data()["accid"];
    const Reply im = client_->raw("GET", "/_live/im/messages?accid=" + accid + "&since=0");
    ASSERT_FALSE(im.doc["messages"].empty()) << im.body;
    const std::string text = im.doc["messages"].back()["msg_body"];
    EXPECT_NE(text.find("鱼丸"), std::string::npos) << text;
    for (const char* path : {"/pc/market/market.html", "/pc/manage/manage.html"}) {
        const Reply p = client_->raw("GET", path);
        EXPECT_EQ(p.body.find("渔球"), std::string::npos) << path;
    }
}

} // namespace servicetest
