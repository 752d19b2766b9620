// Under a real X server the video stand-in draws its test picture into the
// window it is given, stops when play stops, and survives a window that is
// destroyed while playing.
#include "live_test_support.h"
#include "video_standin_control.h"

#include "video/open_net_stream.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

void ignore(const char*, unsigned, unsigned, const char*, void*) {}

class VideoDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server";
        sdk = OpenNetStream::instance();
        const std::string lib = livetest::bin_dir() + "/libOpenNetStream.so";
        frames = livetest::control<standin_video_frames_drawn_t>(lib, "standin_video_frames_drawn");
        ASSERT_TRUE(frames);
    }

    bool wait_frames(int n)
    {
        return QTest::qWaitFor([&] { return frames() >= n; }, 5000);
    }

    OpenNetStream* sdk = nullptr;
    standin_video_frames_drawn_t frames = nullptr;
};

std::unique_ptr<QWidget> videoPage()
{
    auto w = std::make_unique<QWidget>();
    w->setAttribute(Qt::WA_NativeWindow);
    w->resize(320, 240);
    w->move(10, 10);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The picture is drawn by the library, as in the main window.
    w->setUpdatesEnabled(false);
    return w;
}

TEST_F(VideoDrawTest, DrawsTheSerialIntoTheWindowUntilStopped)
{
    auto page = videoPage();
    const QString session = sdk->AllocSessionEx(&ignore, nullptr);
    const int before = frames();
    ASSERT_EQ(sdk->StartRealPlayEx(session, static_cast<int>(page->winId()), "CAM-42", 1, ""), 0);
    ASSERT_TRUE(wait_frames(before + 1));
    // An unchanging picture is not drawn again: no wake-ups while idle.
    QTest::qWait(300);
    const int settled = frames();
    QTest::qWait(700);
    EXPECT_EQ(frames(), settled);
    // A resized window is drawn again.
    page->resize(360, 260);
    EXPECT_TRUE(wait_frames(settled + 1));
    QTest::qWait(300);

    const QImage shot = page->screen()->grabWindow(page->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    int white = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(255, 255, 255))
                ++white;
    EXPECT_GT(white, 200); // the block letters of the serial
    EXPECT_LT(white, shot.width() * shot.height() / 2);
    shot.save(QString::fromStdString(livetest::bin_dir()) + "/../testenv/video_test_picture.png");

    sdk->StopRealPlayEx(session);
    QTest::qWait(300);
    const int stopped = frames();
    QTest::qWait(500);
    EXPECT_EQ(frames(), stopped);
    sdk->FreeSession(session);
}

TEST_F(VideoDrawTest, WindowDestroyedWhilePlayingIsSkipped)
{
    auto page = videoPage();
    const QString session = sdk->AllocSessionEx(&ignore, nullptr);
    const int before = frames();
    ASSERT_EQ(sdk->StartRealPlayEx(session, static_cast<int>(page->winId()), "GONE-1", 1, ""), 0);
    ASSERT_TRUE(wait_frames(before + 1));
    page.reset();
    QApplication::processEvents();
    QTest::qWait(600);
    const int after = frames();
    QTest::qWait(600);
    EXPECT_EQ(frames(), after);
    // Still answering.
    EXPECT_EQ(sdk->StopRealPlayEx(session), 0);
    EXPECT_EQ(sdk->FreeSession(session), 0);
}

} // namespace
