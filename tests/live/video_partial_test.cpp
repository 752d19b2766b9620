// The live-video binding against a stand-in that lacks OpenSDK_PTZCtrl:
// loading succeeds, the member returns -1 and nothing is called.
#include "live_test_support.h"
#include "video_standin_control.h"

#include "video/open_net_stream.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoPartialLibrary, MissingEntryReturnsMinusOneWithoutACall)
{
    const std::string path = livetest::bin_dir() + "/partial/libOpenNetStream.so";
    OpenNetStream::setLibraryPath(QString::fromStdString(path));
    OpenNetStream* sdk = OpenNetStream::instance();
    ASSERT_TRUE(livetest::is_loaded(path));
    auto calls = livetest::control<standin_video_calls_t>(path, "standin_video_calls");
    ASSERT_TRUE(calls);

    EXPECT_EQ(sdk->PTZCtrl("s", "t", "cam", 1, 0, 4), -1);
    EXPECT_EQ(sdk->PTZCtrlEx("s", "serial", 1, 1, 0, 4), 0);
    const std::string log = livetest::calls_of(calls);
    EXPECT_EQ(log.find("OpenSDK_PTZCtrl "), std::string::npos) << log;
    EXPECT_NE(log.find("OpenSDK_PTZCtrlEx session=s serial=serial channel=1 command=1 action=0 speed=4"),
              std::string::npos)
        << log;
    // The path is fixed once the instance exists.
    OpenNetStream::setLibraryPath("/elsewhere/libOpenNetStream.so");
    EXPECT_EQ(OpenNetStream::instance(), sdk);
}

} // namespace
