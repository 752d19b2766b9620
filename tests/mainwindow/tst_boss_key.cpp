// The boss key on a real X server: F4 pressed through the X test extension
// hides the window and stops the music, F4 again brings both back; switched
// off, or held by another program, it does nothing.
#include "foundation/config.h"
#include "mainwindow/ULKMainDialog.h"
#include "music_recorder.h"
#include "platform/hotkey.h"
#include "window_fixture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTest>

namespace {

void pressF4()
{
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "F4"}), 0);
}

class BossKey : public ServiceWindow
{
protected:
    void SetUp() override
    {
        ServiceWindow::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        util::config::setting* s = util::config::setting::instance();
        s->backgroundvolume = true;
        s->bosskeys = true;
        w = new ULKMainDialog;
        w->initSubAreas();
        log = std::make_shared<MusicLog>();
        w->setMusicPlayer(std::make_unique<RecordingMusic>(log));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    void TearDown() override { delete w.data(); }

    QPointer<ULKMainDialog> w;
    std::shared_ptr<MusicLog> log;
};

TEST_F(BossKey, F4HidesAndRestoresWithTheMusic)
{
    ASSERT_TRUE(w->bossKeyGrabbed());
    w->setMusic(true);
    log->calls.clear();

    pressF4();
    ASSERT_TRUE(waitFor([&] { return w->isMinimized(); }, 5000));
    EXPECT_FALSE(w->isMusicOn());
    EXPECT_EQ(log->calls, QStringList{"stop"});

    pressF4();
    ASSERT_TRUE(waitFor([&] { return !w->isMinimized(); }, 5000));
    EXPECT_TRUE(w->isMusicOn());
    EXPECT_EQ(log->calls.filter("play").size(), 1);

    // With the music setting off the window comes back silent.
    util::config::setting::instance()->backgroundvolume = false;
    pressF4();
    ASSERT_TRUE(waitFor([&] { return w->isMinimized(); }, 5000));
    pressF4();
    ASSERT_TRUE(waitFor([&] { return !w->isMinimized(); }, 5000));
    EXPECT_FALSE(w->isMusicOn());
    util::config::setting::instance()->backgroundvolume = true;
}

// At start-up the key is taken once the window has painted, not before.
TEST_F(BossKey, TakenAfterTheFirstPaint)
{
    delete w.data();
    ULKMainDialog::setSetUpAfterFirstPaint(true);
    struct Reset
    {
        ~Reset() { ULKMainDialog::setSetUpAfterFirstPaint(false); }
    } reset;
    w = new ULKMainDialog;
    w->initSubAreas();
    QTest::qWait(200);
    EXPECT_FALSE(w->bossKeyGrabbed());
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->bossKeyGrabbed(); }, 5000));
    pressF4();
    ASSERT_TRUE(waitFor([&] { return w->isMinimized(); }, 5000));
}

TEST_F(BossKey, SwitchedOffTheKeyDoesNothing)
{
    w->setBossKey(false);
    EXPECT_FALSE(w->bossKeyGrabbed());
    pressF4();
    QTest::qWait(400);
    EXPECT_FALSE(w->isMinimized());

    w->setBossKey(true);
    EXPECT_TRUE(w->bossKeyGrabbed());
    pressF4();
    EXPECT_TRUE(waitFor([&] { return w->isMinimized(); }, 5000));
}

TEST_F(BossKey, AKeyHeldByAnotherProgramIsReportedNotFatal)
{
    w->setBossKey(false);
    int otherPresses = 0;
    auto other = platform::hotkey::make_f4([&] { ++otherPresses; });
    ASSERT_TRUE(other->grab());

    w->setBossKey(true);
    EXPECT_FALSE(w->bossKeyGrabbed());
    pressF4();
    ASSERT_TRUE(waitFor([&] { return otherPresses == 1; }, 5000));
    EXPECT_FALSE(w->isMinimized());

    // Once the other program lets go, the switch takes the key.
    other->release();
    w->setBossKey(true);
    EXPECT_TRUE(w->bossKeyGrabbed());
}

} // namespace
