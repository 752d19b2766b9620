// The main window as a desktop program, offscreen: close and the tray, music
// through minimise and restore, the list scroll step, the hand cursor, the
// spectator strip's scroll bar, the settings dialog and the boss key's
// fallback.
#include "assume_sound_output.h"
#include "foundation/config.h"
#include "mainwindow/BackgroundMusic.h"
#include "mainwindow/GameSound.h"
#include "mainwindow/ULKMainDialog.h"
#include "music_recorder.h"
#include "window_fixture.h"
#include "windows/CatcherDataModel.h"
#include "windows/Danmu.h"
#include "windows/NoNetworkDlg.h"
#include "windows/SettingDialog.h"
#include "windows/SystemMsgDlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QApplication>
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>

namespace {

class Window : public ServiceWindow
{
protected:
    void SetUp() override
    {
        ServiceWindow::SetUp();
        util::config::setting* s = util::config::setting::instance();
        s->backgroundvolume = true;
        s->bosskeys = true;
        w = new ULKMainDialog;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->initSubAreas();
        log = std::make_shared<MusicLog>();
        w->setMusicPlayer(std::make_unique<RecordingMusic>(log));
        w->show();
    }
    void TearDown() override
    {
        delete w.data();
        util::config::setting::instance()->backgroundvolume = true;
    }

    QPointer<ULKMainDialog> w;
    std::shared_ptr<MusicLog> log;
};

TEST_F(Window, TrayHasTheQuitActionAndRestoresOnAClick)
{
    QSystemTrayIcon* tray = w->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), "Quillora");
    EXPECT_FALSE(tray->icon().isNull());
    ASSERT_NE(tray->contextMenu(), nullptr);
    const QList<QAction*> actions = tray->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("退出   "));

    // A click on the tray brings the minimised window back, with music.
    w->setTrayAvailable(true);
    QTest::mouseClick(w->form().closeButton, Qt::LeftButton);
    ASSERT_TRUE(w->isMinimized());
    EXPECT_FALSE(w->isMusicOn());
    log->calls.clear();
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(w->isMinimized());
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isMusicOn());
    EXPECT_EQ(log->calls.filter("play").size(), 1);

    // Only the tray's action quits.
    actions[0]->trigger();
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }, 3000));
}

TEST_F(Window, CloseButtonMinimisesWithATrayAndQuitsWithout)
{
    w->setTrayAvailable(true);
    QTest::mouseClick(w->form().closeButton, Qt::LeftButton);
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(log->calls, QStringList{"stop"});
    QTest::qWait(50);
    ASSERT_FALSE(w.isNull());

    // No tray on this desktop: the hidden window could never be quit.
    w->setWindowState(Qt::WindowNoState);
    w->setTrayAvailable(false);
    QTest::mouseClick(w->form().closeButton, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }, 3000));
}

TEST_F(Window, OffscreenHasNoTrayAndTheCloseButtonQuits)
{
    // The test platform has no tray: what a tray-less desktop gets.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QTest::mouseClick(w->form().closeButton, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }, 3000));
}

TEST_F(Window, MusicFollowsMinimiseRestoreAndTheSetting)
{
    struct Case { bool setting; QStringList onRestore; bool onAfter; };
    const Case cases[] = {{true, {"play"}, true}, {false, {"stop"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        util::config::setting::instance()->backgroundvolume = c.setting;
        w->setMusic(false);
        w->showMinimized();
        log->calls.clear();
        // Restored by the desktop (the taskbar, a window manager).
        w->setWindowState(Qt::WindowNoState);
        EXPECT_EQ(log->calls, c.onRestore);
        EXPECT_EQ(w->isMusicOn(), c.onAfter);
    }
    // Restoring while music plays leaves the player alone.
    util::config::setting::instance()->backgroundvolume = true;
    w->setMusic(true);
    w->showMinimized();
    log->calls.clear();
    w->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(log->calls.isEmpty());
}

TEST_F(Window, ARoomChangePicksATrackOnlyWhileMusicIsOn)
{
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12 && w->currentRoomIndex().isValid(); }));
    CatcherDataModel* model = w->catcherModel();
    w->setMusic(true);
    log->calls.clear();
    w->selectRoom(model->index(0, 1));
    ASSERT_EQ(log->calls.size(), 3);
    EXPECT_EQ(log->calls[0], "stop");
    EXPECT_TRUE(QStringList({"track 0", "track 1", "track 2"}).contains(log->calls[1])) << log->calls[1].toStdString();
    EXPECT_EQ(log->calls[2], "play");

    w->setMusic(false);
    log->calls.clear();
    w->selectRoom(model->index(1, 0));
    EXPECT_TRUE(log->calls.isEmpty());
}

// Dialogs nobody has opened yet are not built with the window: each would
// cost its pictures and styles at the window's first show.
TEST_F(Window, RarelyUsedDialogsAreBuiltOnFirstUse)
{
    EXPECT_TRUE(w->findChildren<SettingDialog*>().isEmpty());
    EXPECT_TRUE(w->findChildren<NoNetworkDlg*>().isEmpty());
    EXPECT_TRUE(w->findChildren<SystemMsgDlg*>().isEmpty());
    SettingDialog* settings = w->settings();
    EXPECT_EQ(w->findChildren<SettingDialog*>(), QList<SettingDialog*>{settings});
    EXPECT_EQ(w->settings(), settings);
    NoNetworkDlg* offline = w->noNetworkDialog();
    EXPECT_EQ(w->findChildren<NoNetworkDlg*>(), QList<NoNetworkDlg*>{offline});
    SystemMsgDlg* messages = w->systemMessageWindow();
    EXPECT_EQ(w->findChildren<SystemMsgDlg*>(), QList<SystemMsgDlg*>{messages});
    EXPECT_EQ(w->systemMessageWindow(), messages);
}

TEST_F(Window, SettingsSwitchesReachTheWindow)
{
    SettingDialog* dlg = w->settings();
    ASSERT_NE(dlg, nullptr);
    // The switches show the stored flags.
    EXPECT_TRUE(dlg->isOn(1));
    EXPECT_TRUE(dlg->isOn(2));
    w->setMusic(true);
    log->calls.clear();
    QTest::mouseClick(dlg->switchButton(2), Qt::LeftButton);
    EXPECT_FALSE(w->isMusicOn());
    EXPECT_EQ(log->calls, QStringList{"stop"});
    QTest::mouseClick(dlg->switchButton(2), Qt::LeftButton);
    EXPECT_TRUE(w->isMusicOn());
    EXPECT_EQ(log->calls, QStringList({"stop", "play"}));

    // The settings button opens the dialog modally on its settings page.
    dlg->switchPage(false);
    bool seen = false;
    QTimer::singleShot(100, [&] {
        seen = QApplication::activeModalWidget() == dlg && dlg->settingsPageShown();
        dlg->close();
    });
    QTest::mouseClick(w->form().settingPushButton, Qt::LeftButton);
    EXPECT_TRUE(seen);
}

TEST_F(Window, WheelMovesTheRoomListThirtyPixelsPerNotch)
{
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12; }));
    QTableView* view = w->form().machineTableView;
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 100; }));
    auto turn = [&](int delta) {
        QWheelEvent e(QPointF(50, 50), view->viewport()->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &e);
    };
    bar->setValue(0);
    turn(-120);
    EXPECT_EQ(bar->value(), 30);
    turn(-120);
    EXPECT_EQ(bar->value(), 60);
    turn(120);
    EXPECT_EQ(bar->value(), 30);
}

TEST_F(Window, HandCursorOverButtonsAndScrollBarsOnHover)
{
    auto send = [](QObject* to, QEvent::Type type) {
        if (type == QEvent::Enter) {
            QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(to, &e);
        } else {
            QEvent e(type);
            QCoreApplication::sendEvent(to, &e);
        }
    };
    for (QPushButton* b : {w->form().settingPushButton, w->form().closeButton, w->form().downloadAppPushButton}) {
        SCOPED_TRACE(b->objectName().toStdString());
        send(b, QEvent::Enter);
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
        send(b, QEvent::Leave);
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    }

    QTableView* rooms = w->form().machineTableView;
    send(rooms, QEvent::Enter);
    EXPECT_FALSE(rooms->verticalScrollBar()->isHidden());
    send(rooms, QEvent::Leave);
    EXPECT_TRUE(rooms->verticalScrollBar()->isHidden());

    // The strip shows its bar only with more than five viewers, and hides it
    // on leaving whatever it holds.
    QListWidget* strip = w->form().speciconlistwidget;
    QScrollBar* hbar = strip->horizontalScrollBar();
    strip->clear();
    for (int i = 0; i < 5; ++i)
        strip->addItem(QString::number(i));
    send(strip, QEvent::Enter);
    EXPECT_FALSE(hbar->isVisible());
    strip->addItem("6");
    send(strip, QEvent::Enter);
    EXPECT_TRUE(hbar->isVisible());
    send(strip, QEvent::Leave);
    EXPECT_FALSE(hbar->isVisible());
    strip->clear();
    hbar->show();
    send(strip, QEvent::Leave);
    EXPECT_FALSE(hbar->isVisible());
}

TEST_F(Window, SpaceSwitchesTheCameraUnlessRepeated)
{
    QSignalSpy camera(w.data(), &ULKMainDialog::signalChangeCamera);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
    QCoreApplication::sendEvent(w, &repeat);
    EXPECT_EQ(camera.size(), 1);
    EXPECT_EQ(w->form().cameraVisualstackedWidget->currentIndex(), 1);
}

TEST_F(Window, PressOnTheCameraButtonReleasedElsewhereNeitherSwitchesNorDrags)
{
    w->placeOverlay();
    DanmuView* overlay = w->danmuOverlay();
    ASSERT_NE(overlay, nullptr);
    QSignalSpy camera(w.data(), &ULKMainDialog::signalChangeCamera);
    const QPoint button = w->mapFromGlobal(overlay->mapToGlobal(overlay->changeViewButtonRect().center()));
    const QPoint before = w->pos();
    QTest::mousePress(w, Qt::LeftButton, {}, button);
    QMouseEvent move(QEvent::MouseMove, button + QPoint(120, 90), w->mapToGlobal(button + QPoint(120, 90)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, button + QPoint(120, 90));
    EXPECT_EQ(camera.size(), 0);
    EXPECT_EQ(w->pos(), before);
    // Pressed and released on it: the camera switches.
    QTest::mouseClick(w, Qt::LeftButton, {}, button);
    EXPECT_EQ(camera.size(), 1);
}

TEST_F(Window, MusicTracksAreFoundBesideTheProgram)
{
    const QStringList tracks = BackgroundMusic::tracks();
    ASSERT_EQ(tracks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(tracks[i].endsWith(QString("/mediadata/bg%1.mp3").arg(i))) << tracks[i].toStdString();
        EXPECT_TRUE(QFile::exists(tracks[i])) << tracks[i].toStdString();
    }
}

TEST_F(Window, WithoutX11TheBossKeyIsANoOp)
{
    EXPECT_FALSE(w->bossKeyGrabbed());
    w->setBossKey(true);
    EXPECT_FALSE(w->bossKeyGrabbed());
    w->setBossKey(false);
    EXPECT_FALSE(w->isMinimized());
}

// The media framework loads with the first player: the music makes none
// before its first play, so the window starts without it, and makes it on a
// thread of its own, so the window never waits for it.
TEST(BackgroundMusicPlayer, MadeOnTheFirstPlayOffTheCallersThreadWithTheChosenTrack)
{
    // Track 1 unless another was chosen before the first play.
    for (const int chosen : {-1, 2, 0}) {
        SCOPED_TRACE(chosen);
        MediaBackgroundMusic music;
        music.stop();
        if (chosen >= 0)
            music.setCurrentIndex(chosen);
        bool made = true;
        music.inspect([&](QMediaPlayer* player) { made = player != nullptr; });
        EXPECT_FALSE(made);

        music.play();
        struct Seen
        {
            bool made = false;
            bool elsewhere = false;
            int count = 0;
            int index = -1;
            QMediaPlaylist::PlaybackMode mode = QMediaPlaylist::Sequential;
        } seen;
        QThread* caller = QThread::currentThread();
        const auto look = [&](QMediaPlayer* player) {
            seen = Seen();
            if (!player || !player->playlist())
                return;
            seen.made = true;
            seen.elsewhere = player->thread() != caller && QThread::currentThread() == player->thread();
            seen.count = player->playlist()->mediaCount();
            seen.index = player->playlist()->currentIndex();
            seen.mode = player->playlist()->playbackMode();
        };
        music.inspect(look);
        ASSERT_TRUE(seen.made);
        EXPECT_TRUE(seen.elsewhere);
        EXPECT_EQ(seen.count, 3);
        EXPECT_EQ(seen.index, chosen >= 0 ? chosen : 1);
        EXPECT_EQ(seen.mode, QMediaPlaylist::CurrentItemInLoop);
        music.setCurrentIndex(0);
        music.inspect(look);
        EXPECT_EQ(seen.index, 0);
        music.stop();
    }
}

// The media framework hangs an object of every player under one object of
// its own, which belongs to the thread that made the first player. Effects
// and music made on threads of their own gave it children from another
// thread, which Qt reports (and does not guard) for every player made.
namespace {
std::atomic<int> foreignChildren{0};
QtMessageHandler earlierHandler = nullptr;
void countForeignChildren(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Cannot create children for a parent that is in a different thread")))
        ++foreignChildren;
    if (earlierHandler)
        earlierHandler(type, context, message);
}
} // namespace

TEST(BackgroundMusicPlayer, EffectsAndMusicMakeTheirPlayersOnOneThread)
{
    foreignChildren = 0;
    earlierHandler = qInstallMessageHandler(countForeignChildren);
    sound::prepare();
    int effects = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            sound::inspect([&](QMediaPlayer*, int made) { effects = made; });
            return effects > 0;
        },
        10000));
    MediaBackgroundMusic music;
    music.play();
    bool made = false;
    ASSERT_TRUE(waitFor(
        [&] {
            music.inspect([&](QMediaPlayer* player) { made = player != nullptr; });
            return made;
        },
        10000));
    QThread* effectsThread = nullptr;
    QThread* musicThread = nullptr;
    sound::inspect([&](QMediaPlayer*, int) { effectsThread = QThread::currentThread(); });
    music.inspect([&](QMediaPlayer*) { musicThread = QThread::currentThread(); });
    music.stop();
    music.inspect([](QMediaPlayer*) {});
    qInstallMessageHandler(earlierHandler);
    EXPECT_EQ(effectsThread, musicThread);
    EXPECT_EQ(foreignChildren.load(), 0) << "a player was made on a thread other than the first player's";
}

// Music off (minimised by the close button, in the tray, switched off) means
// nothing of the media framework runs: stopping releases the player, and the
// threads its pipeline started end with it (a stopped player keeps them,
// parked); the next play starts again on the track chosen last. Threads that
// serve the whole process once made (Qt's D-Bus and network-status threads,
// GLib's pool) are not the pipeline's and may stay.
// The pipeline's threads come from GLib's pool, which all the framework's
// pipelines share: given back, a thread waits there half a second for more
// work before it ends, and another player starting meanwhile (the effects)
// takes it on, under the same names. So this runs in a process of its own,
// where no other player is made.
TEST(BackgroundMusicPlayer, StoppingReleasesThePlayerAndItsPipeline)
{
    int effects = -1;
    sound::inspect([&](QMediaPlayer*, int made) { effects = made; });
    ASSERT_EQ(effects, 0) << "other players in this process would take over the threads the music gives back";

    // The threads of this process by id, with their names. Ids, not names:
    // the media framework names its threads after element instances
    // ("mpegaudioparse4"), counted over the whole process, so another player
    // of the process may run threads of the same names.
    const auto threads = [] {
        QHash<QString, QString> named;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly))
                named.insert(task, QString::fromLocal8Bit(comm.readAll()).trimmed());
        }
        return named;
    };
    const auto processWide = [](const QString& name) {
        return name.startsWith(QLatin1String("QDBus")) || name.startsWith(QLatin1String("Qt bearer")) ||
               name.startsWith(QLatin1String("pool-"));
    };
    MediaBackgroundMusic music;
    music.inspect([](QMediaPlayer*) {}); // the media thread runs
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QHash<QString, QString> idle = threads();
        music.setCurrentIndex(2);
        music.play();
        int index = -1;
        QMediaPlayer::MediaStatus status = QMediaPlayer::UnknownMediaStatus;
        const auto look = [&](QMediaPlayer* player) {
            index = player && player->playlist() ? player->playlist()->currentIndex() : -1;
            status = player ? player->mediaStatus() : QMediaPlayer::NoMedia;
        };
        ASSERT_TRUE(waitFor(
            [&] {
                music.inspect(look);
                return status == QMediaPlayer::BufferedMedia;
            },
            10000))
            << "the track never played, status " << status;
        EXPECT_EQ(index, 2);
        QHash<QString, QString> pipeline;
        // New threads, and parked pool threads the framework took back for
        // this pipeline (they run under the task's name while they serve it).
        // Looked for a while: on a loaded machine the player may say it
        // buffers before its threads show.
        ASSERT_TRUE(waitFor(
            [&] {
                const QHash<QString, QString> playing = threads();
                for (auto t = playing.begin(); t != playing.end(); ++t)
                    if (!processWide(t.value()) && idle.value(t.key()) != t.value())
                        pipeline.insert(t.key(), t.value());
                return !pipeline.isEmpty();
            },
            5000))
            << "playing started no thread of its own";

        music.stop();
        bool made = true;
        music.inspect([&](QMediaPlayer* player) { made = player != nullptr; });
        EXPECT_FALSE(made) << "the player outlives the stop";
        // Fails when the stop only stops the player: its pipeline's threads
        // stay, parked. 20 s: they end half a second after the stop.
        QStringList left;
        EXPECT_TRUE(waitFor(
            [&] {
                left.clear();
                const QHash<QString, QString> now = threads();
                for (auto t = pipeline.begin(); t != pipeline.end(); ++t)
                    if (now.contains(t.key()) && !processWide(now.value(t.key())))
                        left << QStringLiteral("%1 (%2, now %3)").arg(t.value(), t.key(), now.value(t.key()));
                return left.isEmpty();
            },
            20000))
            << "still running: " << left.join(", ").toStdString();
    }
}

} // namespace
