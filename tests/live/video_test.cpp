// The live-video binding against the stand-in library, loaded through the
// real loader from the program folder.
#include "live_test_support.h"
#include "video_standin_control.h"

#include "video/open_net_stream.h"
#include "wait_for.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Report
{
    std::string session;
    unsigned type;
    unsigned error;
    std::string info;
};

using Reports = livetest::Recorder<Report>;

void handler(const char* session, unsigned type, unsigned error, const char* info, void* user)
{
    static_cast<Reports*>(user)->add({session ? session : "", type, error, info ? info : ""});
}

std::atomic<int> g_slow_calls{0};

void slow_handler(const char*, unsigned, unsigned, const char*, void*)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++g_slow_calls;
}

void gated_handler(const char*, unsigned, unsigned, const char*, void* user)
{
    static_cast<livetest::Gate*>(user)->pass();
}

std::string library() { return livetest::bin_dir() + "/libOpenNetStream.so"; }

class VideoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sdk = OpenNetStream::instance();
        ASSERT_TRUE(sdk);
        inject = livetest::control<standin_video_inject_t>(library(), "standin_video_inject");
        script = livetest::control<standin_video_script_result_t>(library(), "standin_video_script_result");
        calls = livetest::control<standin_video_calls_t>(library(), "standin_video_calls");
        clear_calls = livetest::control<standin_video_clear_calls_t>(library(), "standin_video_clear_calls");
        wait_idle = livetest::control<standin_video_wait_idle_t>(library(), "standin_video_wait_idle");
        callback_count = livetest::control<standin_video_callback_count_t>(library(), "standin_video_callback_count");
        ASSERT_TRUE(inject && script && calls && clear_calls && wait_idle && callback_count);
        clear_calls();
    }

    void TearDown() override { EXPECT_EQ(wait_idle(5000), 1); }

    std::string call_log() const { return livetest::calls_of(calls); }

    OpenNetStream* sdk = nullptr;
    standin_video_inject_t inject = nullptr;
    standin_video_script_result_t script = nullptr;
    standin_video_calls_t calls = nullptr;
    standin_video_clear_calls_t clear_calls = nullptr;
    standin_video_wait_idle_t wait_idle = nullptr;
    standin_video_callback_count_t callback_count = nullptr;
};

TEST_F(VideoTest, OneInstanceLoadedFromTheProgramFolder)
{
    EXPECT_EQ(OpenNetStream::instance(), sdk);
    EXPECT_EQ(OpenNetStream::libraryPath(), QString::fromStdString(library()));
    EXPECT_TRUE(livetest::is_loaded(library()));
    EXPECT_EQ(sdk->parent(), nullptr);
}

TEST_F(VideoTest, StartUpCallsGoThroughWithTextsConverted)
{
    EXPECT_EQ(sdk->InitLib("https://auth.example", "https://open.example", "video-app-key"), 0);
    EXPECT_EQ(sdk->SetAccessToken("at.secret-token"), 0);
    EXPECT_EQ(sdk->SetAccessToken(""), 0);
    const std::string log = call_log();
    EXPECT_NE(log.find("OpenSDK_InitLib auth_address=https://auth.example platform_address=https://open.example "
                       "app_key=***"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("OpenSDK_SetAccessToken token=***\nOpenSDK_SetAccessToken token=\n"), std::string::npos);
    EXPECT_EQ(log.find("secret-token"), std::string::npos);
}

TEST_F(VideoTest, SessionPlaysAndReportsOnTheLibraryThread)
{
    Reports reports;
    const QString session = sdk->AllocSessionEx(&handler, &reports);
    ASSERT_FALSE(session.isEmpty());
    EXPECT_NE(call_log().find("OpenSDK_AllocSessionEx\nOpenSDK_Data_Free buffer=set\n"), std::string::npos);

    EXPECT_EQ(sdk->StartRealPlayEx(session, 1, QStringLiteral("序列-C1"), 1, QString()), 0);
    ASSERT_TRUE(reports.wait_for_count(1));
    EXPECT_EQ(reports.values()[0].type, 3u);
    EXPECT_EQ(reports.values()[0].session, session.toStdString());

    ASSERT_EQ(inject(session.toLatin1().constData(), 0, 5, "UE001"), 0);
    ASSERT_EQ(inject(session.toLatin1().constData(), 2, 7, "reconnect"), 0);
    ASSERT_TRUE(reports.wait_for_count(3));
    EXPECT_EQ(reports.values()[1].info, "UE001");
    EXPECT_EQ(reports.values()[1].error, 5u);
    EXPECT_EQ(reports.values()[2].type, 2u);

    EXPECT_EQ(sdk->StopRealPlayEx(session), 0);
    ASSERT_TRUE(reports.wait_for_count(4));
    EXPECT_EQ(reports.values()[3].type, 4u);
    const auto threads = reports.threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_NE(call_log().find("serial=序列-C1 channel=1 safe_key=\n"), std::string::npos) << call_log();
    EXPECT_EQ(sdk->FreeSession(session), 0);
}

TEST_F(VideoTest, ScriptedPlayFailureIsReturnedAndNothingIsReported)
{
    Reports reports;
    const QString session = sdk->AllocSessionEx(&handler, &reports);
    script("OpenSDK_StartRealPlayEx", 12);
    EXPECT_EQ(sdk->StartRealPlayEx(session, 1, "C2", 1, ""), 12);
    ASSERT_EQ(wait_idle(2000), 1);
    EXPECT_EQ(reports.size(), 0u);
    sdk->FreeSession(session);
}

TEST_F(VideoTest, NullSessionTextGivesAnEmptyIdAndStillReleasesTheBuffer)
{
    Reports reports;
    script("OpenSDK_AllocSessionEx", -1);
    EXPECT_TRUE(sdk->AllocSessionEx(&handler, &reports).isEmpty());
    EXPECT_NE(call_log().find("OpenSDK_AllocSessionEx\nOpenSDK_Data_Free buffer=null\n"), std::string::npos)
        << call_log();
    // An empty id is passed on as it is.
    EXPECT_EQ(sdk->StartRealPlayEx(QString(), 1, "C3", 1, ""), -1);
}

TEST_F(VideoTest, NoReportAfterFreeSessionReturns)
{
    // The first report stays in its handler until FreeSession has been
    // called on another thread; nineteen more wait behind it.
    static livetest::Gate gate;
    const QString session = sdk->AllocSessionEx(&gated_handler, &gate);
    ASSERT_FALSE(session.isEmpty());
    const std::string id = session.toStdString();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(inject(id.c_str(), 1, 0, ""), 0);
    ASSERT_TRUE(gate.wait_entered());

    int freed = -1;
    int at_return = -1;
    std::thread freeing([&] {
        freed = sdk->FreeSession(session);
        at_return = gate.calls.load();
        gate.returned = true;
    });
    const bool called = waitFor([&] { return call_log().find("OpenSDK_FreeSession session=" + id) != std::string::npos; });
    // Given a moment, it still has not returned: it waits for the held one.
    const bool returnedWhileHeld = waitFor([&] { return gate.returned.load(); }, 100);
    gate.open();
    freeing.join();
    ASSERT_TRUE(called) << call_log();
    EXPECT_EQ(freed, 0);
    // FreeSession waited for the report in its handler...
    EXPECT_FALSE(returnedWhileHeld);
    EXPECT_FALSE(gate.returned_while_held.load());
    // ...and for no other: the queued ones were dropped, not delivered.
    EXPECT_EQ(at_return, 1);
    ASSERT_EQ(wait_idle(5000), 1);
    EXPECT_EQ(gate.calls.load(), at_return);
    EXPECT_EQ(inject(id.c_str(), 1, 0, ""), -1);
}

TEST_F(VideoTest, MidLoginTokenNeverReachesTheLog)
{
    static QStringList lines;
    lines.clear();
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        lines << msg;
    });
    const QString token = sdk->Mid_Login();
    qInstallMessageHandler(previous);
    EXPECT_EQ(token, "standin-mid-token");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("OpenSDK_Mid_Login token:")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("standin-mid-token"));
}

TEST_F(VideoTest, FixedArgumentMembersAndErrorText)
{
    sdk->SetLoginParams2("pw");
    EXPECT_EQ(sdk->GetLoginResponseParams4(), 0);
    EXPECT_EQ(sdk->SetConfigInfo2(), 0);
    EXPECT_EQ(sdk->GetLastErrorDesc(), "no error");
    EXPECT_EQ(sdk->Data_Free(nullptr), 0);
    const std::string log = call_log();
    EXPECT_NE(log.find("OpenSDK_SetLoginParams type=2 value=***\nOpenSDK_GetLoginResponseParams type=4\n"
                       "OpenSDK_SetConfigInfo key=2 value=1\n"),
              std::string::npos)
        << log;
}

// Last: ends the library's thread (it starts again on demand).
TEST_F(VideoTest, NoReportAfterFiniLibReturns)
{
    const QString a = sdk->AllocSessionEx(&slow_handler, nullptr);
    const QString b = sdk->AllocSessionEx(&slow_handler, nullptr);
    g_slow_calls = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(inject(a.toLatin1().constData(), 1, 0, ""), 0);
        ASSERT_EQ(inject(b.toLatin1().constData(), 1, 0, ""), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sdk->FiniLib(), 0);
    const int at_return = g_slow_calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(g_slow_calls.load(), at_return);
    EXPECT_LT(at_return, 20);
    EXPECT_EQ(inject(a.toLatin1().constData(), 1, 0, ""), -1);
}

} // namespace
