// The live relay used by the stand-in libraries.
#include "fixture.h"

namespace servicetest {

namespace {
// Posts the JSON body to /_live/<path> and returns only the reply's parsed document, dropping the
// status, so callers index fields such as "ok" directly.
json post(Client& c, const std::string& path, const json& body)
{
    const Reply r = c.raw("POST", "/_live/" + path, body.dump());
    return r.doc;
}

// Keeps the events whose "event" field equals kind, in the order the relay returned them, so
// callers can still compare their seq values.
std::vector<json> ofKind(const json& events, int kind)
{
    std::vector<json> out;
    for (const json& e : events)
        if (e["event"] == kind)
            out.push_back(e);
    return out;
}
} // namespace

TEST_F(ServiceTest, BarrageLogInChecksTheSession)
{
    struct Case { int uid; std::string sid; bool ok; };
    // A real session for uid 5555. It serves both as the matching sid and, paired with the demo
    // sid, as a mismatch.
    const std::string sid = login(5555);
    // The cases expect a sid to pass only with its own uid: 5555 with the demo sid, the demo uid
    // with a forged sid, and uid 0 are all refused, while -1 with an empty sid is accepted.
    for (const Case& c : {Case{-1, "", true}, Case{kDemoUid, kDemoSid, true}, Case{5555, sid, true},
                          Case{5555, kDemoSid, false}, Case{kDemoUid, "forged", false}, Case{0, "", false}})
        EXPECT_EQ(post(*client_, "barrage/login", {{"uid", c.uid}, {"sid", c.sid}})["ok"], c.ok) << c.uid << " " << c.sid;
}

TEST_F(ServiceTest, CommentsArriveAsEventsInOrder)
{
    // The room's current cursor. Reading later with it as since should return only what was queued
    // after this point, here the two sends below.
    const long long start = events(101)["next"].get<long long>();
    for (const char* text : {"你好", "加油！"})
        EXPECT_EQ(post(*client_, "barrage/send", {{"room", 101}, {"uid", kDemoUid}, {"nickname", "小明同学"}, {"text", text}})["ok"], true);
    json got = events(101, start);
    // Exactly two events are expected, so nothing else may be queued in room 101 between the
    // cursor and this read.
    ASSERT_EQ(got["events"].size(), 2u);
    // The whole object is compared, so a kind 5 event carries exactly these five fields. seq is
    // copied from the reply because its value depends on earlier activity.
    EXPECT_EQ(got["events"][0], json({{"event", 5}, {"uid", kDemoUid}, {"nickname", "小明同学"}, {"text", "你好"},
                                      {"seq", got["events"][0]["seq"]}}));
    EXPECT_EQ(got["events"][1]["text"], "加油！");
    EXPECT_LT(got["events"][0]["seq"].get<long long>(), got["events"][1]["seq"].get<long long>());
    const long long next = got["next"].get<long long>();
    // next equals the last returned seq, not one past it, so a read with since=next must leave
    // that event out, as the checks below confirm.
    EXPECT_EQ(next, got["events"][1]["seq"].get<long long>());
    // Nothing new since the cursor; other rooms see nothing.
    EXPECT_TRUE(events(101, next)["events"].empty());
    EXPECT_EQ(events(101, next)["next"], next);
    // Room 102 may hold other kinds of events, so only kind 5 is filtered for.
    EXPECT_TRUE(ofKind(events(102)["events"], 5).empty());
    // Room 999 is used in these tests as a room the relay refuses.
    EXPECT_EQ(post(*client_, "barrage/send", {{"room", 999}, {"uid", 1}, {"nickname", "x"}, {"text", "y"}})["ok"], false);
}

TEST_F(ServiceTest, OnlyTheLastTwoHundredEventsAreKept)
{
    for (int i = 0; i < 230; ++i)
        post(*client_, "barrage/send", {{"room", 112}, {"uid", 1}, {"nickname", "n"}, {"text", std::to_string(i)}});
    // since 0 asks for everything the room still holds. After 230 sends (texts "0" to "229"), 200
    // are kept, so the oldest 30 are gone and the first kept text is "30".
    const json all = events(112, 0)["events"];
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front()["text"], "30");
    EXPECT_EQ(all.back()["text"], "229");
}

TEST_F(ServiceTest, JoinAndLeaveChangeTheAudience)
{
    // The audience counts below are measured from this total of page 1 of room 105's online list.
    const int before = client_->get("public/onlinelist/105/1").data()["total"].get<int>();
    const long long start = events(105)["next"].get<long long>();
    EXPECT_EQ(post(*client_, "barrage/join", {{"uid", kDemoUid}, {"room", 105}})["ok"], true);
    EXPECT_EQ(post(*client_, "barrage/join", {{"uid", -1}, {"room", 105}})["ok"], true);
    EXPECT_EQ(post(*client_, "barrage/leave", {{"uid", -1}, {"room", 105}})["ok"], true);
    // One kind 16 event per join or leave, each carrying the audience after the change: before+1,
    // before+2, then back to before+1 when uid -1 leaves.
    const std::vector<json> counts = ofKind(events(105, start)["events"], 16);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0]["audience"], before + 1);
    EXPECT_EQ(counts[1]["audience"], before + 2);
    EXPECT_EQ(counts[2]["audience"], before + 1);
    EXPECT_TRUE(counts[0]["starlight"].is_number_integer());
    // The joined player shows among the viewers.
    bool listed = false;
    const Reply viewers = client_->get("public/onlinelist/105/1");
    // Only page 1 is scanned, so the joined uid has to appear on that page.
    for (const json& v : viewers.data()["list"])
        listed = listed || v["uid"] == kDemoUid;
    EXPECT_TRUE(listed);
    EXPECT_EQ(post(*client_, "barrage/join", {{"uid", kDemoUid}, {"room", 999}})["ok"], false);
}

TEST_F(ServiceTest, AGameQueuesRoomEventsAndASystemMessage)
{
    // The IM grant for the demo session yields the accid and acctoken that im/login accepts; the
    // same accid with a wrong token is refused.
    const json im = client_->post("grant/im/token", "", kDemoSid).data();
    const std::string accid = im["accid"];
    EXPECT_EQ(post(*client_, "im/login", {{"accid", accid}, {"token", im["acctoken"]}})["ok"], true);
    EXPECT_EQ(post(*client_, "im/login", {{"accid", accid}, {"token", "wrong"}})["ok"], false);
    // Cursor of the account's message box before the game. The reads below pass it explicitly so
    // only this game's message is counted.
    const long long msgStart = client_->raw("GET", "/_live/im/messages?accid=" + accid + "&since=0").doc["next"].get<long long>();

    // The test expects a single poll to settle the game under this mode, which the state 2 check
    // below confirms.
    service_->control("result", {{"mode", "caught"}, {"unsettled_polls", 0}});
    const long long start = events(102)["next"].get<long long>();
    const std::string order = startGame(102, kDemoSid);
    ASSERT_FALSE(order.empty());
    ASSERT_EQ(poll(order).data()["state"], 2);
    client_->post("game/logic/release", "id=102&ot=1", kDemoSid);

    const json got = events(102, start)["events"];
    // Two kind 18 events: the room taken by the demo player (state 3, with nickname and a
    // non-empty portrait), then the room freed with uid 0.
    const std::vector<json> rooms = ofKind(got, 18);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0]["room"], 102);
    EXPECT_EQ(rooms[0]["uid"], kDemoUid);
    EXPECT_EQ(rooms[0]["nickname"], "小明同学");
    EXPECT_FALSE(rooms[0]["portrait"].get<std::string>().empty());
    EXPECT_EQ(rooms[0]["state"], 3);
    EXPECT_EQ(rooms[1]["uid"], 0);
    EXPECT_EQ(rooms[1]["state"], 2); // the free state of the room record
    // The single kind 17 event carries the game's outcome. This caught game reports result 2,
    // while the missed game below reports 1.
    const std::vector<json> results = ofKind(got, 17);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["uid"], kDemoUid);
    EXPECT_EQ(results[0]["result"], 2);
    // Order: taken, result, freed.
    EXPECT_LT(rooms[0]["seq"].get<long long>(), results[0]["seq"].get<long long>());
    EXPECT_LT(results[0]["seq"].get<long long>(), rooms[1]["seq"].get<long long>());

    // Reading from msgStart returns only this game's message. next equals its server_msg_id, the
    // same cursor rule the events follow.
    const json box = client_->raw("GET", "/_live/im/messages?accid=" + accid + "&since=" + std::to_string(msgStart)).doc;
    ASSERT_EQ(box["messages"].size(), 1u);
    const json& m = box["messages"][0];
    EXPECT_TRUE(hasKeys(m, {"from_id", "from_nick", "msg_body", "time", "msg_type", "client_msg_id", "server_msg_id"}));
    EXPECT_EQ(m["from_id"], "5001");
    EXPECT_EQ(m["from_nick"], "系统消息");
    EXPECT_EQ(m["msg_type"], 0);
    EXPECT_NE(m["msg_body"].get<std::string>().find("恭喜"), std::string::npos);
    EXPECT_EQ(box["next"], m["server_msg_id"]);

    // A miss says so, and reports result 1 to the room.
    service_->control("result", {{"mode", "missed"}});
    // The second game runs under mode missed. Its events are read from the freed event's seq, so
    // the first game's result is not picked up again.
    const std::string lost = startGame(102, kDemoSid);
    poll(lost);
    EXPECT_EQ(ofKind(events(102, rooms[1]["seq"].get<long long>())["events"], 17).at(0)["result"], 1);
    // dump() writes the numeric cursor as plain digits for the query string.
    const json later = client_->raw("GET", "/_live/im/messages?accid=" + accid + "&since=" + box["next"].dump()).doc;
    ASSERT_EQ(later["messages"].size(), 1u);
    EXPECT_NE(later["messages"][0]["msg_body"].get<std::string>().find("很遗憾"), std::string::npos);
}

TEST_F(ServiceTest, EventsAndMessagesCanBeInjected)
{
    const long long start = events(107)["next"].get<long long>();
    const json ev = {{"event", 17}, {"uid", 20001}, {"result", 2}};
    // The injected event is read back with its uid and result unchanged. An unknown room gets an
    // object containing "error".
    ASSERT_EQ(service_->control("live/barrage", {{"room", 107}, {"event", ev}})["ok"], true);
    const json got = events(107, start)["events"];
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["uid"], 20001);
    EXPECT_EQ(got[0]["result"], 2);
    EXPECT_TRUE(service_->control("live/barrage", {{"room", 999}, {"event", ev}}).contains("error"));

    // The message gives only a body and a sender id. The checks below show from_nick is filled
    // with the system sender and server_msg_id is assigned as an integer.
    ASSERT_EQ(service_->control("live/im", {{"accid", "someone"}, {"message", {{"msg_body", "MSG_TEST"}, {"from_id", "99999"}}}})["ok"], true);
    const json box = client_->raw("GET", "/_live/im/messages?accid=someone&since=0").doc;
    ASSERT_EQ(box["messages"].size(), 1u);
    EXPECT_EQ(box["messages"][0]["msg_body"], "MSG_TEST");
    EXPECT_EQ(box["messages"][0]["from_id"], "99999");
    EXPECT_EQ(box["messages"][0]["from_nick"], "系统消息");
    EXPECT_TRUE(box["messages"][0]["server_msg_id"].is_number_integer());
}

TEST(ServiceRestart, EventAndMessageNumbersRiseAcrossARestart)
{
    // Pollers keep their cursors when the service goes away; what a new
    // service queues must still lie above them.
    auto numbers = [] {
        // Each call of numbers starts a fresh service with its own temporary data directory and
        // ends it on return.
        testsupport::StandinService service;
        EXPECT_TRUE(service.isRunning()) << service.errorOutput().toStdString();
        const json event = service.control("live/barrage", {{"room", 101}, {"event", {{"event", 17}, {"uid", 1}}}});
        const json message = service.control("live/im", {{"accid", "someone"}, {"message", json::object()}});
        // value(..., -1) yields -1 when the control reply lacks the field, such as an error
        // object, which the greater-than-zero asserts then catch.
        return std::make_pair(event.value("seq", -1LL), message.value("server_msg_id", -1LL));
    };
    const auto before = numbers();
    const auto after = numbers();
    ASSERT_GT(before.first, 0);
    ASSERT_GT(before.second, 0);
    EXPECT_GT(after.first, before.first);
    EXPECT_GT(after.second, before.second);
}

// Each log-in of the IM library asks from 0: the account's cursor makes sure
// a message still reaches it once, not once per log-in.
TEST_F(ServiceTest, EachImMessageIsDeliveredOncePerAccount)
{
    // Always asks from 0, as a fresh IM log-in does; the account's cursor on the service decides
    // what is returned.
    auto box = [&](const std::string& accid) {
        return client_->raw("GET", "/_live/im/messages?accid=" + accid + "&since=0").doc;
    };
    ASSERT_EQ(service_->control("live/im", {{"accid", "once"}, {"message", {{"msg_body", "a"}}}})["ok"], true);
    ASSERT_EQ(service_->control("live/im", {{"accid", "once"}, {"message", {{"msg_body", "a2"}}}})["ok"], true);
    const json first = box("once");
    ASSERT_EQ(first["messages"].size(), 2u);
    // A new log-in: nothing old again, the cursor stays where it was.
    const json again = box("once");
    EXPECT_EQ(again["messages"].size(), 0u);
    EXPECT_EQ(again["next"], first["next"]);
    ASSERT_EQ(service_->control("live/im", {{"accid", "once"}, {"message", {{"msg_body", "b"}}}})["ok"], true);
    const json later = box("once");
    ASSERT_EQ(later["messages"].size(), 1u);
    EXPECT_EQ(later["messages"][0]["msg_body"], "b");
    // Another account has a cursor of its own.
    ASSERT_EQ(service_->control("live/im", {{"accid", "other"}, {"message", {{"msg_body", "c"}}}})["ok"], true);
    EXPECT_EQ(box("other")["messages"].size(), 1u);
    // Reading "other" left the cursor of "once" where it was.
    EXPECT_EQ(box("once")["messages"].size(), 0u);
}

} // namespace servicetest
