// The IM binding against a stand-in that lacks some entries: the loader
// really finds no symbol, the wrapper prints its line each time, asks the
// loader once, and makes no call.
#include "live_test_support.h"
#include "nim_standin_control.h"

#include "nim/nim_client.h"
#include "nim/nim_sdk_instance.h"
#include "nim/nim_talk.h"

#include <gtest/gtest.h>

namespace {

std::string folder() { return livetest::bin_dir() + "/partial/"; }
std::string library() { return folder() + "libnim.so"; }

TEST(NimPartialLibrary, MissingEntryPrintsItsLineEachCallAndIsLookedUpOnce)
{
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", folder(), {}));
    ASSERT_TRUE(livetest::is_loaded(library()));
    ASSERT_FALSE(livetest::is_loaded(livetest::bin_dir() + "/libnim.so"));
    auto calls = livetest::control<standin_im_calls_t>(library(), "standin_im_calls");
    auto inject = livetest::control<standin_im_inject_t>(library(), "standin_im_inject");
    ASSERT_TRUE(calls && inject);

    EXPECT_FALSE(nim::g_nim_sdk_instance->IsCached("nim_client_get_login_state"));
    testing::internal::CaptureStdout();
    nim::Client::GetLoginState();
    nim::Client::GetLoginState();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "function [ nim_client_get_login_state ] not found \n"
                   "function [ nim_client_get_login_state ] not found \n");
    void* cached = reinterpret_cast<void*>(1);
    EXPECT_TRUE(nim::g_nim_sdk_instance->IsCached("nim_client_get_login_state", &cached));
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(livetest::calls_of(calls).find("nim_client_get_login_state"), std::string::npos);
}

TEST(NimPartialLibrary, MissingRegistrationEntryRegistersNothing)
{
    ASSERT_TRUE(nim::Client::Init("key", "MORV_NIM", folder(), {}));
    auto inject = livetest::control<standin_im_inject_t>(library(), "standin_im_inject");
    ASSERT_TRUE(inject);
    bool batch_called = false;
    testing::internal::CaptureStdout();
    nim::Talk::RegReceiveMessagesCb([&](const std::list<nim::IMMessage>&) { batch_called = true; });
    nim::Talk::RegReceiveCb([](const nim::IMMessage&) {});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "function [ nim_talk_reg_receive_msgs_cb ] not found \n");
    // The library never got a batch callback; the single one is there.
    EXPECT_EQ(inject("receive_msgs", "[]"), -1);
    EXPECT_EQ(inject("receive", "{}"), 0);
    EXPECT_FALSE(batch_called);
}

} // namespace
