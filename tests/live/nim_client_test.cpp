// The IM binding against the stand-in library, loaded through the real
// loader from the program folder: start-up document, log-in steps, log-out,
// receive callbacks, and that nothing arrives after a log-out.
#include "live_test_support.h"
#include "nim_standin_control.h"

#include "nim/nim_client.h"
#include "nim/nim_global.h"
#include "nim/nim_json.h"
#include "nim/nim_sdk_instance.h"
#include "nim/nim_talk.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using livetest::Recorder;

std::string library() { return livetest::bin_dir() + "/libnim.so"; }

class NimClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(livetest::bin_dir().empty());
        nim::StartupConfig config;
        config.database_encrypt_key_ = "PLXQ_DBK";
        // The program passes an empty install folder: the program's own folder is used.
        ASSERT_TRUE(nim::Client::Init("3c9e0a71d5b84f26e0c7a9d4b1f36e58", "MORV_NIM", "", config));
        // control() returns null unless the library is already loaded, so these lookups depend on
        // the Init call above having succeeded.
        inject = livetest::control<standin_im_inject_t>(library(), "standin_im_inject");
        script_texts = livetest::control<standin_im_script_texts_t>(library(), "standin_im_script_texts");
        script_result = livetest::control<standin_im_script_result_t>(library(), "standin_im_script_result");
        calls = livetest::control<standin_im_calls_t>(library(), "standin_im_calls");
        clear_calls = livetest::control<standin_im_clear_calls_t>(library(), "standin_im_clear_calls");
        wait_idle = livetest::control<standin_im_wait_idle_t>(library(), "standin_im_wait_idle");
        callback_count = livetest::control<standin_im_callback_count_t>(library(), "standin_im_callback_count");
        ASSERT_TRUE(inject && script_texts && script_result && calls && clear_calls && wait_idle && callback_count);
        clear_calls();
    }

    void TearDown() override
    {
        if (wait_idle) {
            EXPECT_EQ(wait_idle(5000), 1);
        }
    }

    // calls_of first asks with a null buffer for the length, then fills a buffer one byte longer
    // and trims the terminator.
    std::string call_log() const { return livetest::calls_of(calls); }

    standin_im_inject_t inject = nullptr;
    standin_im_script_texts_t script_texts = nullptr;
    standin_im_script_result_t script_result = nullptr;
    standin_im_calls_t calls = nullptr;
    standin_im_clear_calls_t clear_calls = nullptr;
    standin_im_wait_idle_t wait_idle = nullptr;
    standin_im_callback_count_t callback_count = nullptr;
};

TEST_F(NimClientTest, InitLoadsFromTheProgramFolderAndSendsTheDocument)
{
    // Init in SetUp already loaded it; the record is then cleared so the log holds only this
    // test's Init.
    EXPECT_TRUE(livetest::is_loaded(library()));
    clear_calls();
    nim::StartupConfig config;
    config.database_encrypt_key_ = "PLXQ_DBK";
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", "", config));
    const std::string log = call_log();
    EXPECT_NE(log.find("nim_client_init app_data_dir=MORV_NIM app_install_dir= config="), std::string::npos) << log;
    // The 7 skips the text "config="; everything to the end of the log is the document, because
    // this Init is the only recorded call.
    const std::string doc = log.substr(log.find("config=") + 7);
    Json::Value v;
    ASSERT_TRUE(nim::ParseJsonValue(doc, v));
    EXPECT_EQ(v["app_key"].asString(), "key");
    EXPECT_FALSE(v.isMember("private_server_setting"));
    const Json::Value& g = v["global_config"];
    // Exactly ten global members, with the defaults checked below. The encrypt key is passed but
    // appears only as *** in the record, and the raw key text appears nowhere in the log.
    EXPECT_EQ(g.size(), 10u);
    EXPECT_EQ(g["db_encrypt_key"].asString(), "***"); // given, and kept out of the stand-in's record
    EXPECT_TRUE(g["preload_attach"].asBool());
    EXPECT_EQ(g["preload_image_quality"].asInt(), -1);
    EXPECT_EQ(g["sdk_log_level"].asInt(), 5);
    EXPECT_TRUE(g["sync_session_ack"].asBool());
    EXPECT_FALSE(g["animated_image_thumbnail_enabled"].asBool());
    EXPECT_EQ(log.find("PLXQ_DBK"), std::string::npos);
}

// The first Init has no link addresses and the second has two. The first document must contain
// only four settings, so an empty address list writes no array, while the second contains the two
// links and still no empty upload array.
TEST_F(NimClientTest, PrivateServerWritesOnlyArraysThatHaveElements)
{
    nim::StartupConfig config;
    config.use_private_server_ = true;
    config.lbs_address_ = "lbs";
    config.rsa_version_ = 3;
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", "", config));
    config.default_link_address_ = {"l1", "l2"};
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", "", config));
    const std::string log = call_log();
    const auto first = log.find("config=");
    const auto second = log.find("config=", first + 1);
    Json::Value a, b;
    // The first document ends at its newline: its length is the newline position minus first minus
    // 7.
    ASSERT_TRUE(nim::ParseJsonValue(log.substr(first + 7, log.find('\n', first) - first - 7), a));
    ASSERT_TRUE(nim::ParseJsonValue(log.substr(second + 7), b));
    const Json::Value& s = a["private_server_setting"];
    EXPECT_EQ(s.getMemberNames(),
              (std::vector<std::string>{"lbs", "nos_lbs", "rsa_public_key_module", "rsa_version"}));
    EXPECT_EQ(s["rsa_version"].asInt(), 3);
    EXPECT_EQ(b["private_server_setting"]["default_link"][1].asString(), "l2");
    EXPECT_FALSE(b["private_server_setting"].isMember("default_nos_upload"));
}

TEST_F(NimClientTest, InitResultIsTheLibrarys)
{
    // Only the next nim_client_init is scripted to return 0, so the first Init reports false and
    // the second reports true.
    script_result("nim_client_init", 0);
    EXPECT_FALSE(nim::Client::Init("key", "MORV_NIM", "", {}));
    EXPECT_TRUE(nim::Client::Init("key", "MORV_NIM", "", {}));
}

TEST_F(NimClientTest, InitFromAFolderWithoutTheLibraryFails)
{
    // An absolute folder that lacks the library fails, as do a relative folder and a folder whose
    // name is truncated UTF-8.
    EXPECT_FALSE(nim::Client::Init("key", "MORV_NIM", "/nonexistent/", {}));
    // A relative folder would make the loader search: refused.
    EXPECT_FALSE(nim::Client::Init("key", "MORV_NIM", "relative/", {}));
    // Invalid UTF-8 in the folder: the path is not loaded at all.
    EXPECT_FALSE(nim::Client::Init("key", "MORV_NIM", livetest::bin_dir() + "/\xE7\xB3", {}));
}

TEST_F(NimClientTest, LoginReportsStepsOnTheLibraryThread)
{
    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc1", "tok-secret", [&](const nim::LoginRes& r) { steps.add(r); }));
    ASSERT_TRUE(steps.wait_for_count(4));
    const auto values = steps.values();
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(values[i].res_code_, 200);
        EXPECT_EQ(values[i].login_step_, i);
        EXPECT_FALSE(values[i].retrying_);
        EXPECT_TRUE(values[i].other_clients_.empty());
    }
    const auto threads = steps.threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    const std::string log = call_log();
    EXPECT_NE(log.find("nim_client_login app_key=key account=acc1 password=***"), std::string::npos) << log;
    EXPECT_EQ(log.find("tok-secret"), std::string::npos);
}

// An empty app key, account or password makes Login return false before the library is called, so
// no callback fires and no login call is recorded. Waiting for idle first gives any stray callback
// time to land.
TEST_F(NimClientTest, LoginWithAnEmptyCredentialCallsNothing)
{
    std::atomic<int> called{0};
    auto cb = [&](const nim::LoginRes&) { ++called; };
    EXPECT_FALSE(nim::Client::Login("", "acc", "tok", cb));
    EXPECT_FALSE(nim::Client::Login("key", "", "tok", cb));
    EXPECT_FALSE(nim::Client::Login("key", "acc", "", cb));
    EXPECT_EQ(wait_idle(2000), 1);
    EXPECT_EQ(called.load(), 0);
    EXPECT_EQ(call_log().find("nim_client_login"), std::string::npos);
}

TEST_F(NimClientTest, LoginResultTextsAreReadSafely)
{
    const char* texts[] = {
        "not json at all",
        "{\"err_code\":302,\"login_step\":1}",
        "{\"err_code\":200,\"login_step\":3,\"relogin\":true,\"retrying\":false,\"other_clients_pres\":"
        "[{\"app_account\":\"a\",\"client_type\":4,\"client_os\":\"linux\",\"device_id\":\"d1\","
        "\"login_time\":1700000000000}]}",
        "{\"err_code\":[1],\"login_step\":\"three\",\"other_clients_pres\":{\"x\":1},\"relogin\":\"yes\"}",
        "{\"err_code\":200,\"other_clients_pres\":[5,{\"client_type\":-1}]}",
    };
    // The five scripted texts are replied in order as five login steps, one result each.
    script_texts("nim_client_login", texts, 5);
    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc", "tok", [&](const nim::LoginRes& r) { steps.add(r); }));
    ASSERT_TRUE(steps.wait_for_count(5));
    const auto v = steps.values();
    // Not JSON: the record's defaults.
    EXPECT_EQ(v[0].res_code_, 0);
    // The record's default for retrying is true; a JSON object without the member reads as false,
    // as in the next case.
    EXPECT_TRUE(v[0].retrying_);
    EXPECT_EQ(v[1].res_code_, 302);
    EXPECT_EQ(v[1].login_step_, 1u);
    EXPECT_FALSE(v[1].retrying_); // absent reads as false
    EXPECT_TRUE(v[2].relogin_);
    ASSERT_EQ(v[2].other_clients_.size(), 1u);
    EXPECT_EQ(v[2].other_clients_.front().device_id_, "d1");
    EXPECT_EQ(v[2].other_clients_.front().client_type_, 4u);
    EXPECT_EQ(v[2].other_clients_.front().login_time_, 1700000000000LL);
    // Wrong member types read as absent instead of throwing on the library's thread.
    EXPECT_EQ(v[3].res_code_, 0);
    EXPECT_EQ(v[3].login_step_, 0u);
    EXPECT_FALSE(v[3].relogin_);
    EXPECT_TRUE(v[3].other_clients_.empty());
    ASSERT_EQ(v[4].other_clients_.size(), 2u);
    // A non-object element still yields an entry, and a negative client_type reads as 0.
    EXPECT_EQ(v[4].other_clients_.back().client_type_, 0u);
}

TEST_F(NimClientTest, LogoutReportsTheCodeOnceAndReleasesItsHolder)
{
    // Each case scripts one logout reply. Non-JSON and a non-object text both yield 200, an
    // explicit code is passed through, and a wrongly typed code yields 0.
    struct Case
    {
        const char* text;
        int expected;
    };
    for (const Case& c : {Case{"{\"err_code\":200}", 200}, Case{"not json", 200}, Case{"[1,2]", 200},
                          Case{"{\"err_code\":500}", 500}, Case{"{\"err_code\":\"x\"}", 0}}) {
        SCOPED_TRACE(c.text);
        script_texts("nim_client_logout", &c.text, 1);
        // The callback holds a copy of token; a use count of 1 after the reply shows that the
        // binding freed the callback after its single call.
        auto token = std::make_shared<int>(0);
        Recorder<int> codes;
        nim::Client::Logout(3, [&codes, token](nim::NIMResCode code) { codes.add(code); });
        ASSERT_TRUE(codes.wait_for_count(1));
        ASSERT_EQ(wait_idle(2000), 1);
        EXPECT_EQ(codes.values(), std::vector<int>{c.expected});
        EXPECT_EQ(token.use_count(), 1); // released after the one reply
    }
    EXPECT_NE(call_log().find("nim_client_logout logout_type=3"), std::string::npos);
}

// Single messages are read from each text's content object. Texts that are not an object still
// deliver a message with default values. A batch keeps one entry per array element, using defaults
// for elements that are not objects, and a non-array batch delivers an empty list. Every delivery
// comes from one non-test thread.
TEST_F(NimClientTest, ReceiveCallbacksGetSingleAndBatchMessages)
{
    Recorder<nim::IMMessage> single;
    Recorder<std::list<nim::IMMessage>> batches;
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { single.add(m); });
    nim::Talk::RegReceiveMessagesCb([&](const std::list<nim::IMMessage>& l) { batches.add(l); });

    ASSERT_EQ(inject("receive",
                     "{\"rescode\":200,\"feature\":1,\"content\":{\"from_id\":\"5001\",\"from_nick\":\"系统消息\","
                     "\"msg_body\":\"恭喜\",\"time\":1700000000123}}"),
              0);
    ASSERT_EQ(inject("receive", "this is not json"), 0);
    ASSERT_EQ(inject("receive", "[\"an array\"]"), 0);
    ASSERT_EQ(inject("receive", "{\"content\":\"not an object\"}"), 0);
    ASSERT_TRUE(single.wait_for_count(4));
    auto s = single.values();
    EXPECT_EQ(s[0].sender_accid_, "5001");
    EXPECT_EQ(s[0].readonly_sender_nickname_, "系统消息");
    EXPECT_EQ(s[0].content_, "恭喜");
    EXPECT_EQ(s[0].timetag_, 1700000000123LL);
    // Texts that are not an object still deliver a message, with its defaults.
    EXPECT_EQ(s[1].type_, 1000u);
    EXPECT_EQ(s[1].sender_accid_, "");
    EXPECT_EQ(s[2].type_, 1000u);
    EXPECT_EQ(s[3].sender_accid_, "");

    ASSERT_EQ(inject("receive_msgs",
                     "[{\"content\":{\"from_id\":\"1\",\"msg_body\":\"a\"}},{\"content\":{\"from_id\":\"2\"}},"
                     "\"junk\",{\"content\":{\"from_id\":\"3\",\"msg_body\":\"c\"}}]"),
              0);
    ASSERT_EQ(inject("receive_msgs", "{\"not\":\"an array\"}"), 0);
    ASSERT_TRUE(batches.wait_for_count(2));
    auto b = batches.values();
    ASSERT_EQ(b[0].size(), 4u);
    std::vector<std::string> from;
    for (const auto& m : b[0])
        from.push_back(m.sender_accid_);
    // The "junk" element keeps its place as a message with an empty sender, so the batch size is
    // 4, not 3.
    EXPECT_EQ(from, (std::vector<std::string>{"1", "2", "", "3"}));
    EXPECT_TRUE(b[1].empty());

    std::set<std::thread::id> threads = single.threads();
    threads.merge(batches.threads());
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(NimClientTest, ReRegistrationReplacesTheCallback)
{
    // Both recorders are checked after idle: the first must hold only "one" and the second only
    // "two".
    Recorder<std::string> first, second;
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { first.add(m.content_); });
    ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"one\"}}"), 0);
    ASSERT_TRUE(first.wait_for_count(1));
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { second.add(m.content_); });
    ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"two\"}}"), 0);
    ASSERT_TRUE(second.wait_for_count(1));
    ASSERT_EQ(wait_idle(2000), 1);
    EXPECT_EQ(first.values(), std::vector<std::string>{"one"});
    EXPECT_EQ(second.values(), std::vector<std::string>{"two"});
}

TEST_F(NimClientTest, ReRegistrationWhileMessagesFlowIsSafe)
{
    // Registration never overlaps a delivery, so the old holder can go at once.
    std::atomic<int> received{0};
    // Each round installs a new callback and then injects one message. Every callback counts the
    // same way, so any mix of old and new callbacks must total 50.
    for (int round = 0; round < 50; ++round) {
        nim::Talk::RegReceiveCb([&received, round](const nim::IMMessage& m) {
            if (!m.content_.empty() && round >= 0)
                ++received;
        });
        ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"x\"}}"), 0);
    }
    ASSERT_EQ(wait_idle(5000), 1);
    EXPECT_EQ(received.load(), 50);
}

TEST_F(NimClientTest, ReRegistrationWaitsForTheDeliveryUnderWayOnly)
{
    // The first message stays in the old callback until the new one is
    // being registered on another thread; nineteen more wait behind it.
    static livetest::Gate gate;
    // The gate is static so that this captureless callback can reach it and so that it outlives
    // the test while the callback may still be registered.
    nim::Talk::RegReceiveCb([](const nim::IMMessage&) { gate.pass(); });
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"m\"}}"), 0);
    ASSERT_TRUE(gate.wait_entered());
    // Emptied after the first delivery is held, so the registration call below is the only one
    // waitFor can find.
    clear_calls();

    // Static: the callback stays registered after the test.
    static std::atomic<int> second{0};
    int at_return = -1;
    std::thread registering([&] {
        nim::Talk::RegReceiveCb([](const nim::IMMessage&) { ++second; });
        // The number of deliveries the old callback had seen when registration returned; 1 means
        // it waited only for the held one.
        at_return = gate.calls.load();
        gate.returned = true;
    });
    const bool called = waitFor([&] { return call_log().find("nim_talk_reg_receive_cb") != std::string::npos; });
    // Given a moment, it still has not returned: it waits for the held one.
    const bool returnedWhileHeld = waitFor([&] { return gate.returned.load(); }, 100);
    gate.open();
    registering.join();
    ASSERT_TRUE(called) << call_log();
    // The registration waited for the delivery in the old callback...
    EXPECT_FALSE(returnedWhileHeld);
    EXPECT_FALSE(gate.returned_while_held.load());
    // ...and for no other: the queued messages go to the new callback.
    EXPECT_EQ(at_return, 1);
    ASSERT_EQ(wait_idle(5000), 1);
    EXPECT_EQ(gate.calls.load(), 1);
    // Of the 20 messages, the old callback took 1 and the new one took the remaining 19.
    EXPECT_EQ(second.load(), 19);
}

TEST_F(NimClientTest, RegistrationMadeOnceSurvivesLaterInits)
{
    // The program starts the SDK at every user-info result; the receive
    // callbacks registered after the first start keep working.
    Recorder<std::string> got;
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { got.add(m.content_); });
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", "", {}));
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", "", {}));
    ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"still here\"}}"), 0);
    ASSERT_TRUE(got.wait_for_count(1));
    EXPECT_EQ(got.values()[0], "still here");
}

TEST_F(NimClientTest, ThrowingCallbackDoesNotReachTheLibrary)
{
    Recorder<int> after;
    // After the first message throws, the second must still be delivered, so the exception is
    // stopped in the binding before it reaches the library's thread.
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) {
        if (m.content_ == "throw")
            throw std::runtime_error("callback failed");
        after.add(1);
    });
    ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"throw\"}}"), 0);
    ASSERT_EQ(inject("receive", "{\"content\":{\"msg_body\":\"fine\"}}"), 0);
    EXPECT_TRUE(after.wait_for_count(1));
}

TEST_F(NimClientTest, NothingArrivesAfterTheLogoutReply)
{
    Recorder<std::string> events;
    nim::Talk::RegReceiveCb([&](const nim::IMMessage& m) { events.add("msg:" + m.content_); });
    Recorder<nim::LoginRes> steps;
    ASSERT_TRUE(nim::Client::Login("key", "acc", "tok", [&](const nim::LoginRes& r) { steps.add(r); }));
    // Waits for the four login steps and for idle, so that no login callback is mixed into the
    // events checked below.
    ASSERT_TRUE(steps.wait_for_count(4));
    ASSERT_EQ(wait_idle(2000), 1);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(inject("receive", ("{\"content\":{\"msg_body\":\"" + std::to_string(i) + "\"}}").c_str()), 0);
    // Sent while up to 200 messages may still be queued. The logout reply must be the last event
    // and fewer than 202 events in total are allowed; the callback count must then stay unchanged
    // for 300 ms.
    nim::Client::Logout(3, [&](nim::NIMResCode code) { events.add("logout:" + std::to_string(code)); });
    ASSERT_EQ(wait_idle(5000), 1);
    const auto v = events.values();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back(), "logout:200");
    EXPECT_LT(v.size(), 202u);
    const int count_before = callback_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(callback_count(), count_before);
}

TEST_F(NimClientTest, OtherClientEntriesReachTheLibrary)
{
    // An empty device list returns false, and a non-empty one is sent as a JSON list of ids.
    EXPECT_FALSE(nim::Client::KickOtherClient({}));
    EXPECT_TRUE(nim::Client::KickOtherClient({"d1", "d2"}));
    Recorder<bool> push;
    nim::Client::SetMultiportPushConfig(true, [&](nim::NIMResCode code, bool on) { push.add(code == 200 && on); });
    ASSERT_TRUE(push.wait_for_count(1));
    EXPECT_TRUE(push.values()[0]);
    Recorder<nim::KickoutRes> kicked;
    nim::Client::RegKickoutCb([&](const nim::KickoutRes& r) { kicked.add(r); });
    ASSERT_EQ(inject("kickout", "{\"client_type\":2,\"reason_code\":5}"), 0);
    ASSERT_TRUE(kicked.wait_for_count(1));
    EXPECT_EQ(kicked.values()[0].kick_reason_, 5u);
    Recorder<bool> proxy;
    nim::Global::DetectProxy(1, "h", 8080, "u", "proxy-secret",
                             [&](bool ok, int code, const std::string&) { proxy.add(ok && code == 200); });
    ASSERT_TRUE(proxy.wait_for_count(1));
    // The copy is returned as text; the log must show that the library's buffer was given back
    // through the free entry.
    const std::string copy = nim::Talk::CreateRetweetMsg("{\"msg_body\":\"b\"}", "cid", 0, "to", {}, 9);
    Json::Value v;
    ASSERT_TRUE(nim::ParseJsonValue(copy, v));
    EXPECT_EQ(v["client_msg_id"].asString(), "cid");
    EXPECT_EQ(v["msg_body"].asString(), "b");
    const std::string log = call_log();
    EXPECT_NE(log.find("nim_client_kick_other_client json={\"device_ids\":[\"d1\",\"d2\"]}"), std::string::npos)
        << log;
    EXPECT_NE(log.find("nim_global_free_buf"), std::string::npos); // the retweet text went back
    // The proxy password passed to DetectProxy must not appear in the record.
    EXPECT_EQ(log.find("proxy-secret"), std::string::npos);
}

TEST_F(NimClientTest, MissingInstanceFindsNoEntries)
{
    // Cleanup ends the library; later wrappers find nothing and say so.
    nim::Client::Cleanup();
    // Nulled so that TearDown skips its idle check.
    wait_idle = nullptr; // the library may be gone now
    EXPECT_EQ(nim::g_nim_sdk_instance, nullptr);
    testing::internal::CaptureStdout();
    // With no instance, the wrapper finds no entry and prints the missing function's name to
    // stdout instead of calling it.
    nim::Client::Relogin();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "function [ nim_client_relogin ] not found \n");
}

} // namespace
