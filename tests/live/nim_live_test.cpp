// The IM stand-in's live mode: it logs in at the local service with the
// granted account and token and polls it for messages, which reach the
// receive callbacks like any others.
#include "live_test_support.h"
#include "nim_standin_control.h"
#include "local_http_server.h"

#include "nim/nim_client.h"
#include "nim/nim_json.h"
#include "nim/nim_talk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace {

using livetest::Recorder;

// Evaluates pred every 20 ms and returns false only once the deadline has passed with pred still
// false. pred is always evaluated at least once, so an already-true condition returns immediately.
template <typename Pred>
bool wait_until(Pred pred, int timeout_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// HTTP handlers that stand in for the service. The mutex guards every field, because the handlers
// run on server threads while the test thread reads and adds.
struct FakeLiveRelay
{
    std::mutex mutex;
    std::vector<std::string> logins;
    std::vector<std::string> polls;
    Json::Value messages{Json::arrayValue};
    std::string accepted_token = "granted-token";
    std::string raw_reply; // served once, instead of the messages, when set

    // Time and ids come from the count before appending. The third message (index 2) gets time
    // 1700000000002, client id "c2" and server_msg_id 3.
    void add_message(const std::string& from, const std::string& body)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Json::Value m;
        m["from_id"] = from;
        m["from_nick"] = "系统消息";
        m["msg_body"] = body;
        m["time"] = Json::Int64(1700000000000LL + messages.size());
        m["msg_type"] = 0;
        m["client_msg_id"] = "c" + std::to_string(messages.size());
        m["server_msg_id"] = static_cast<int>(messages.size()) + 1;
        messages.append(m);
    }

    size_t poll_count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return polls.size();
    }

    // Login records the raw body and answers ok only for accepted_token. Each poll is recorded as
    // "accid@since" and answered with the messages from index since onward plus next set to the
    // total. With three stored messages, since=3 gets an empty list and next 3.
    void install(httplib::Server& server)
    {
        server.Post("/_live/im/login", [this](const httplib::Request& req, httplib::Response& res) {
            Json::Value body;
            nim::ParseJsonValue(req.body, body);
            std::lock_guard<std::mutex> lock(mutex);
            logins.push_back(req.body);
            const bool ok = body["token"].asString() == accepted_token;
            res.set_content(ok ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
        });
        server.Get("/_live/im/messages", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            polls.push_back(req.get_param_value("accid") + "@" + req.get_param_value("since"));
            // std::exchange empties raw_reply while returning it, so it is served to exactly one
            // poll.
            if (!raw_reply.empty()) {
                res.set_content(std::exchange(raw_reply, std::string()), "application/json");
                return;
            }
            // atoi gives 0 for a missing or non-numeric since, which means a full replay from the
            // start.
            const int since = std::atoi(req.get_param_value("since").c_str());
            Json::Value reply;
            reply["messages"] = Json::Value(Json::arrayValue);
            for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(since); i < messages.size(); ++i)
                reply["messages"].append(messages[i]);
            reply["next"] = static_cast<int>(messages.size());
            res.set_content(nim::GetJsonStringWithNoStyled(reply), "application/json");
        });
    }
};

class NimLiveTest : public testing::Test
{
protected:
    // Routes must be installed before the server starts. The URL, ending in a slash, is set before
    // Client::Init, and wait_idle is looked up from the libnim.so next to the test binary.
    void SetUp() override
    {
        relay.install(server.server());
        ASSERT_TRUE(server.start());
        setenv("MORVIK_LIVE_URL", ("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str(), 1);
        ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", "", {}));
        wait_idle = livetest::control<standin_im_wait_idle_t>(livetest::bin_dir() + "/libnim.so",
                                                              "standin_im_wait_idle");
        ASSERT_TRUE(wait_idle);
    }

    // The logout callback is awaited before the variable is cleared and the server stopped.
    void TearDown() override
    {
        Recorder<int> out;
        nim::Client::Logout(3, [&](nim::NIMResCode c) { out.add(c); });
        out.wait_for_count(1);
        unsetenv("MORVIK_LIVE_URL");
        server.stop();
    }

    FakeLiveRelay relay;
    testsupport::LocalHttpServer server;
    standin_im_wait_idle_t wait_idle = nullptr;
};

// Login must report four steps, all with code 200, the last being step 3. The relay must have seen
// exactly one login carrying the account and token.
TEST_F(NimLiveTest, LogsInWithTheGrantedTokenAndDeliversPolledMessages)
{
    Recorder<nim::IMMessage> single;
    Recorder<std::list<nim::IMMessage>> batches;
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { single.add(m); });
    nim::Talk::RegReceiveMessagesCb([&](const std::list<nim::IMMessage>& l) { batches.add(l); });
    relay.add_message("5001", "第一条");
    relay.add_message("5002", "second");

    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc 7", "granted-token", [&](const nim::LoginRes& r) { steps.add(r); }));
    ASSERT_TRUE(steps.wait_for_count(4));
    for (const auto& s : steps.values())
        EXPECT_EQ(s.res_code_, 200);
    EXPECT_EQ(steps.values().back().login_step_, 3u);
    {
        std::lock_guard<std::mutex> lock(relay.mutex);
        ASSERT_EQ(relay.logins.size(), 1u);
        Json::Value body;
        ASSERT_TRUE(nim::ParseJsonValue(relay.logins[0], body));
        EXPECT_EQ(body["accid"].asString(), "acc 7");
        EXPECT_EQ(body["token"].asString(), "granted-token");
    }

    // Two waiting messages come as one batch, in order.
    ASSERT_TRUE(batches.wait_for_count(1));
    const auto first = batches.values()[0];
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.front().content_, "第一条");
    EXPECT_EQ(first.front().readonly_sender_nickname_, "系统消息");
    EXPECT_EQ(first.front().receiver_accid_, "acc 7");
    EXPECT_EQ(first.back().sender_accid_, "5002");

    // A later single message comes alone; nothing is delivered twice.
    relay.add_message("5003", "third");
    ASSERT_TRUE(single.wait_for_count(1));
    EXPECT_EQ(single.values()[0].content_, "third");
    EXPECT_EQ(single.values()[0].timetag_, 1700000000002LL);
    // Two polls from past "third": the first one's answer has been handled
    // by the time the second goes out, so a message delivered twice would be
    // here. 10 s: only a cursor that never moves past it fails.
    const auto pollsPast = [&] {
        std::lock_guard<std::mutex> lock(relay.mutex);
        return std::count(relay.polls.begin(), relay.polls.end(), std::string("acc 7@3"));
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pollsPast() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(pollsPast(), 2) << "no poll asked from past the last message";
    EXPECT_EQ(single.size(), 1u);
    EXPECT_EQ(batches.size(), 1u);
    std::lock_guard<std::mutex> lock(relay.mutex);
    ASSERT_GE(relay.polls.size(), 2u);
    EXPECT_EQ(relay.polls.front(), "acc 7@0");
    EXPECT_EQ(relay.polls.back(), "acc 7@3");
}

// A service that sends numbers past what 64 bits hold, or of the wrong
// type: nothing throws out of the library (which would end the client), the
// message still arrives with defaults, and the cursor does not move.
TEST_F(NimLiveTest, NumbersPastSixtyFourBitsNeitherThrowNorMoveTheCursor)
{
    Recorder<nim::IMMessage> single;
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { single.add(m); });
    nim::Talk::RegReceiveMessagesCb(nullptr);
    {
        std::lock_guard<std::mutex> lock(relay.mutex);
        relay.raw_reply = R"({"next":18446744073709551615,"messages":[{"from_id":5001,"from_nick":["x"],)"
                          R"("msg_body":"hostile","time":"soon","msg_type":-1,)"
                          R"("server_msg_id":99999999999999999999999}]})";
    }
    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc", "granted-token", [&](const nim::LoginRes& r) { steps.add(r); }));
    ASSERT_TRUE(single.wait_for_count(1));
    const nim::IMMessage m = single.values()[0];
    EXPECT_EQ(m.content_, "hostile");
    EXPECT_EQ(m.sender_accid_, "");
    EXPECT_EQ(m.readonly_sender_nickname_, "");
    EXPECT_EQ(m.timetag_, 0);
    EXPECT_EQ(m.readonly_server_id_, 0);
    // The next polls still ask from where they were.
    ASSERT_TRUE(wait_until([&] { return relay.poll_count() >= 2; }));
    relay.add_message("5001", "after");
    ASSERT_TRUE(single.wait_for_count(2));
    EXPECT_EQ(single.values()[1].content_, "after");
    std::lock_guard<std::mutex> lock(relay.mutex);
    EXPECT_EQ(relay.polls[1], "acc@0");
}

// A wrong token yields exactly one step, with code 302. The test requires wait_idle(4000) to
// return 1, and no poll may follow within 700 ms.
TEST_F(NimLiveTest, RejectedTokenReportsAFailedLogin)
{
    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc", "wrong-token", [&](const nim::LoginRes& r) { steps.add(r); }));
    ASSERT_TRUE(steps.wait_for_count(1));
    ASSERT_EQ(wait_idle(4000), 1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps.values()[0].res_code_, 302);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(relay.poll_count(), 0u);
}

// Polling must have started before the logout. After wait_idle, the poll count must stay the same
// over 1200 ms.
TEST_F(NimLiveTest, LogoutStopsThePolling)
{
    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc", "granted-token", [&](const nim::LoginRes& r) { steps.add(r); }));
    ASSERT_TRUE(steps.wait_for_count(4));
    ASSERT_TRUE(wait_until([&] { return relay.poll_count() >= 1; }));
    Recorder<int> codes;
    nim::Client::Logout(3, [&](nim::NIMResCode c) { codes.add(c); });
    ASSERT_TRUE(codes.wait_for_count(1));
    ASSERT_EQ(wait_idle(4000), 1);
    const size_t polls = relay.poll_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(relay.poll_count(), polls);
}

} // namespace
