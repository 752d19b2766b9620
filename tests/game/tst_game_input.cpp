// Keyboard steering, the control pad's mapping, the countdown, the sound
// effects' rate limits and the toasts; offscreen, with injected clocks.
#include "assume_sound_output.h"
#include "foundation/config.h"
#include "mainwindow/CountDownWgt.h"
#include "mainwindow/EventFilter.h"
#include "mainwindow/GameOperationWidget.h"
#include "mainwindow/GameSound.h"
#include "resources/morvik_resources.h"
#include "windows/Toast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// The window system's time stamp of the next key event: events made by
// press() and release() are 50 ms apart, so none of them pairs up as a
// repeat unless a test gives the stamps itself.
unsigned long g_stamp = 1000;

bool keyEvent(EventFilter& f, QEvent::Type type, int key, bool repeat, unsigned long stamp)
{
    QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
    e.setTimestamp(stamp);
    return f.eventFilter(nullptr, &e);
}

bool press(EventFilter& f, int key, bool repeat = false)
{
    return keyEvent(f, QEvent::KeyPress, key, repeat, g_stamp += 50);
}

// A release as a person makes it: no press of the same key follows, so it
// counts once its wait for a repeat's press is over.
bool release(EventFilter& f, int key, bool repeat = false)
{
    const bool eaten = keyEvent(f, QEvent::KeyRelease, key, repeat, g_stamp += 50);
    f.settleReleases();
    return eaten;
}

// Every signal of the filter, in the order emitted.
struct FilterLog
{
    explicit FilterLog(EventFilter& f)
    {
        const std::pair<void (EventFilter::*)(), const char*> table[] = {
            {&EventFilter::keyUpClicked, "tap-up"},       {&EventFilter::keyDownClicked, "tap-down"},
            {&EventFilter::keyLeftClicked, "tap-left"},   {&EventFilter::keyRightClicked, "tap-right"},
            {&EventFilter::KeyUpPressed, "hold-up"},      {&EventFilter::keyDownPressed, "hold-down"},
            {&EventFilter::keyLeftPressed, "hold-left"},  {&EventFilter::keyRightPressed, "hold-right"},
            {&EventFilter::keyReleased, "released"},      {&EventFilter::KeyEnterClicked, "grab"},
            {&EventFilter::keySpaceClicked, "space"},
        };
        for (const auto& s : table) {
            const std::string name = s.second;
            QObject::connect(&f, s.first, [this, name] { events.push_back(name); });
        }
    }
    std::vector<std::string> events;
};

class Filter : public ::testing::Test
{
protected:
    Filter() : filter(nullptr, nullptr)
    {
        now = steady::now();
        filter.setClock([this] { return now; });
        filter.enable();
    }
    void advance(std::chrono::milliseconds ms)
    {
        now += ms;
        filter.holdCheck();
    }
    steady::time_point now;
    EventFilter filter;
};

} // namespace

TEST_F(Filter, HoldStartsOnlyAfter234ms)
{
    struct Case
    {
        int heldMs;
        std::vector<std::string> expected;
    } cases[] = {
        {100, {"tap-left"}},
        {234, {"tap-left"}},
        {235, {"tap-left", "hold-left", "released"}},
        {600, {"tap-left", "hold-left", "released"}},
    };
    for (const Case& c : cases) {
        FilterLog log(filter);
        EXPECT_TRUE(press(filter, Qt::Key_Left));
        advance(std::chrono::milliseconds(c.heldMs));
        advance(0ms); // the next 10 ms check of the same press changes nothing
        EXPECT_TRUE(release(filter, Qt::Key_Left));
        EXPECT_EQ(log.events, c.expected) << c.heldMs << " ms";
        filter.disconnect();
    }
}

TEST_F(Filter, AutoRepeatNeitherTapsNorRestartsTheHold)
{
    FilterLog log(filter);
    press(filter, Qt::Key_Up);
    advance(200ms);
    EXPECT_TRUE(press(filter, Qt::Key_Up, true));
    EXPECT_TRUE(release(filter, Qt::Key_Up, true));
    advance(40ms); // 240 ms after the real press
    EXPECT_TRUE(press(filter, Qt::Key_Up, true));
    advance(100ms);
    release(filter, Qt::Key_Up);
    EXPECT_EQ(log.events, (std::vector<std::string>{"tap-up", "hold-up", "released"}));
}

// X11 repeats a held key as a release and a press with the same time stamp
// (Qt does not always mark them as repeats), or, with detectable
// auto-repeat, as presses only. Either way a hold is one tap, one hold
// start and one release.
TEST_F(Filter, RepeatPairsAndRepeatedPressesAreOneHold)
{
    struct Case
    {
        const char* name;
        int repeats;
        unsigned long pairGapMs; // stamp of the press after its release
        bool withRelease;        // false: presses only
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"pairs with one stamp", 40, 0, true, {"tap-left", "hold-left", "released"}},
        {"pairs a few ms apart", 40, 5, true, {"tap-left", "hold-left", "released"}},
        {"presses only", 40, 0, false, {"tap-left", "hold-left", "released"}},
        {"two real taps", 1, 80, true, {"tap-left", "tap-left"}},
    };
    for (const Case& c : cases) {
        FilterLog log(filter);
        unsigned long stamp = 5000;
        keyEvent(filter, QEvent::KeyPress, Qt::Key_Left, false, stamp);
        for (int i = 0; i < c.repeats; ++i) {
            advance(c.pairGapMs > 5 ? 10ms : 50ms);
            stamp += 50;
            if (c.withRelease)
                keyEvent(filter, QEvent::KeyRelease, Qt::Key_Left, false, stamp);
            keyEvent(filter, QEvent::KeyPress, Qt::Key_Left, false, stamp + c.pairGapMs);
        }
        advance(10ms);
        keyEvent(filter, QEvent::KeyRelease, Qt::Key_Left, false, stamp + 500);
        advance(std::chrono::milliseconds(EventFilter::kReleaseGraceMs - 1));
        if (c.repeats > 1) {
            EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "released"), 0)
                << c.name << ": a release waits for a repeat's press";
        }
        advance(1ms);
        advance(300ms); // settled: nothing more comes
        EXPECT_EQ(log.events, c.expected) << c.name;
        filter.disconnect();
    }
}

TEST_F(Filter, LettersSteerLikeArrowsAndEnterGrabs)
{
    const struct
    {
        int key;
        const char* tap;
        const char* hold;
    } rows[] = {
        {Qt::Key_Up, "tap-up", "hold-up"},          {Qt::Key_W, "tap-up", "hold-up"},
        {Qt::Key_Down, "tap-down", "hold-down"},    {Qt::Key_S, "tap-down", "hold-down"},
        {Qt::Key_Left, "tap-left", "hold-left"},    {Qt::Key_A, "tap-left", "hold-left"},
        {Qt::Key_Right, "tap-right", "hold-right"}, {Qt::Key_D, "tap-right", "hold-right"},
    };
    for (const auto& r : rows) {
        FilterLog log(filter);
        press(filter, r.key);
        advance(300ms);
        release(filter, r.key);
        EXPECT_EQ(log.events, (std::vector<std::string>{r.tap, r.hold, "released"})) << r.key;
        filter.disconnect();
    }
    FilterLog log(filter);
    for (int key : {Qt::Key_Enter, Qt::Key_Return}) {
        press(filter, key);
        advance(300ms); // no hold for the grab keys
        EXPECT_TRUE(release(filter, key));
    }
    press(filter, Qt::Key_Space); // the window's camera switch, no owner here
    release(filter, Qt::Key_Space);
    EXPECT_EQ(log.events, (std::vector<std::string>{"grab", "grab"}));
}

TEST_F(Filter, KeysAreSwallowedOnlyWhileAGameRuns)
{
    QLineEdit edit;
    edit.show();
    qApp->installEventFilter(&filter);
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(edit.text(), "");
    EXPECT_TRUE(press(filter, Qt::Key_X));
    EXPECT_TRUE(release(filter, Qt::Key_X));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(filter.eventFilter(nullptr, &click));

    filter.disable();
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(edit.text(), "abc");
    EXPECT_FALSE(press(filter, Qt::Key_Left));
    qApp->removeEventFilter(&filter);
}

// A key that comes up while another program has the keyboard, or after
// the game ended, must not keep a hold going.
TEST_F(Filter, LostReleasesDoNotLeaveAHold)
{
    FilterLog log(filter);
    press(filter, Qt::Key_Right);
    advance(300ms);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    EXPECT_FALSE(filter.eventFilter(qApp, &deactivate));
    advance(300ms);
    EXPECT_EQ(log.events, (std::vector<std::string>{"tap-right", "hold-right", "released"}));

    log.events.clear();
    press(filter, Qt::Key_Down);
    filter.disable(); // the game ended with the key down; its release passes unseen
    filter.enable();  // the next game
    advance(500ms);
    EXPECT_TRUE(log.events.empty() || log.events == std::vector<std::string>{"tap-down"});
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "hold-down"), 0);
}

TEST(FilterRealTime, HoldFiresFromTheTenMillisecondTimer)
{
    EventFilter filter(nullptr, nullptr);
    filter.enable();
    EXPECT_EQ(filter.holdTimer()->interval(), 10);
    QSignalSpy hold(&filter, &EventFilter::keyLeftPressed);
    QSignalSpy tap(&filter, &EventFilter::keyLeftClicked);
    QElapsedTimer t;
    qint64 holdAt = -1;
    QObject::connect(&filter, &EventFilter::keyLeftPressed, [&] { holdAt = t.elapsed(); });
    // Each tick of the timer, after the filter has handled it: when it came
    // and whether the hold had fired by then.
    std::vector<std::pair<qint64, int>> ticks;
    QObject::connect(filter.holdTimer(), &QTimer::timeout, [&] { ticks.emplace_back(t.elapsed(), hold.count()); });
    t.start();
    press(filter, Qt::Key_Left);
    // The filter took the press's time somewhere in here.
    const qint64 pressTook = t.elapsed();
    ASSERT_TRUE(hold.count() > 0 || hold.wait(10000));
    // A key down for more than 234 ms is a hold, seen by the 10 ms timer:
    // never earlier, and on the first tick after that time (however late a
    // busy machine makes the ticks). Something slower than that timer
    // leaves ticks past it without a hold.
    EXPECT_GE(holdAt, 235);
    for (const auto& [at, holds] : ticks)
        if (at > 235 + pressTook)
            EXPECT_GE(holds, 1) << "a tick " << at << " ms after the press passed without the hold";
    EXPECT_EQ(tap.count(), 1);
    filter.disable();
    EXPECT_FALSE(filter.holdTimer()->isActive());
}

// ---- The control pad ----

namespace {

struct PadLog
{
    explicit PadLog(GameOperationWidget& pad)
    {
        GameOperationWidget::Steering s;
        s.click = [this](int d) { events.push_back("click:" + std::to_string(d)); };
        s.pressBegin = [this](int d) { events.push_back("press:" + std::to_string(d)); };
        s.pressEnd = [this] { events.push_back("end"); };
        s.grab = [this] { events.push_back("grab"); };
        pad.setSteering(s);
    }
    std::vector<std::string> events;
};

class Pad : public ::testing::Test
{
protected:
    Pad() : filter(nullptr, nullptr), log(pad)
    {
        sound::setPlayer([](const QUrl&) {});
        pad.setClock([this] { return nowMs; });
        filter.setClock([this] { return steadyNow; });
        pad.setKeyFilter(&filter);
        pad.hookMainCamera();
        pad.startTimer();
        filter.enable();
        pad.setButtonsEnabled(true);
    }
    ~Pad() override { sound::setPlayer(nullptr); }
    void advance(int ms)
    {
        nowMs += ms;
        steadyNow += std::chrono::milliseconds(ms);
        pad.holdCheck();
        filter.holdCheck();
    }
    qint64 nowMs = 1700000000000;
    steady::time_point steadyNow = steady::now();
    GameOperationWidget pad;
    EventFilter filter;
    PadLog log;
};

} // namespace

TEST_F(Pad, DirectionsFollowTheCameraForButtonsAndKeys)
{
    // up 0, down 1, left 2, right 3
    struct Row
    {
        QPushButton* button;
        int key;
        int mainDir;
        int sideDir;
    };
    const Row rows[] = {
        {pad.upButton(), Qt::Key_W, 0, 2},
        {pad.rightButton(), Qt::Key_D, 3, 0},
        {pad.downButton(), Qt::Key_S, 1, 3},
        {pad.leftButton(), Qt::Key_A, 2, 1},
    };
    for (bool side : {false, true}) {
        if (side)
            pad.hookSideCamera();
        for (const Row& r : rows) {
            const std::string d = std::to_string(side ? r.sideDir : r.mainDir);
            const std::vector<std::string> expected = {"click:" + d, "press:" + d, "end"};
            log.events.clear();
            emit r.button->pressed();
            advance(300);
            emit r.button->released();
            EXPECT_EQ(log.events, expected) << "button " << r.button->objectName().toStdString() << " side " << side;
            log.events.clear();
            press(filter, r.key);
            advance(300);
            release(filter, r.key);
            EXPECT_EQ(log.events, expected) << "key " << r.key << " side " << side;
        }
    }
    EXPECT_FALSE(pad.isMainCamera());
    pad.hookMainCamera();
    log.events.clear();
    press(filter, Qt::Key_Up);
    release(filter, Qt::Key_Up);
    EXPECT_EQ(log.events, (std::vector<std::string>{"click:0"})); // one connection per mapping, not two
}

// A button still held with the mouse when the game ended (the grab came by
// Enter) starts nothing in the next game.
TEST_F(Pad, AButtonHeldAcrossTheEndOfAGameStartsNothingNext)
{
    emit pad.leftButton()->pressed();
    advance(100);
    pad.stopTimer(); // the game ended, the mouse still down
    pad.setButtonsEnabled(false);
    pad.startTimer(); // play again
    pad.setButtonsEnabled(true);
    log.events.clear();
    advance(500);
    emit pad.leftButton()->released();
    EXPECT_TRUE(log.events.empty()) << log.events.front();
}

TEST_F(Pad, ShortPressTapsOnlyAndSwitchingKeepsTheHold)
{
    emit pad.leftButton()->pressed();
    advance(234);
    emit pad.leftButton()->released();
    EXPECT_EQ(log.events, (std::vector<std::string>{"click:2"}));

    log.events.clear();
    emit pad.upButton()->pressed();
    advance(235);
    pad.hookSideCamera();
    advance(100);
    emit pad.upButton()->released();
    EXPECT_EQ(log.events, (std::vector<std::string>{"click:0", "press:0", "end"}));
}

TEST_F(Pad, ClawGrabsOnlyWhileAGameRuns)
{
    emit pad.clawButton()->clicked();
    press(filter, Qt::Key_Return);
    EXPECT_EQ(log.events, (std::vector<std::string>{"grab", "grab"}));
    pad.stopTimer();
    log.events.clear();
    emit pad.clawButton()->clicked();
    emit pad.leftButton()->pressed();
    EXPECT_TRUE(log.events.empty());
    pad.setButtonsEnabled(false);
    EXPECT_FALSE(pad.clawButton()->isEnabled());
    EXPECT_FALSE(pad.upButton()->isEnabled());
}

// ---- Countdown ----

namespace {

QString digit(int n)
{
    return "background:transparent;border-image:url(:/countdown/images/countdown/" + QString::number(n) + ".png)";
}

} // namespace

TEST(Countdown, CountsDownAndEndsOnce)
{
    morvik_init_resources();
    QWidget host;
    auto* c = new CountDownWgt(&host, 20);
    QSignalSpy over(c, &CountDownWgt::signal_countdown_over);
    EXPECT_EQ(c->digitStyle(), digit(30));
    EXPECT_EQ(c->size(), QSize(38, 38));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->secondsLeft() == 29; }, 1000));
    EXPECT_EQ(c->digitStyle(), digit(29));
    EXPECT_EQ(c->ringStartColour(), QColor(216, 144, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->secondsLeft() == 1; }, 2000));
    EXPECT_EQ(c->digitStyle(), digit(1));
    EXPECT_EQ(c->ringStartColour(), QColor(239, 49, 58));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->secondsLeft() == 0; }, 1000));
    EXPECT_EQ(c->digitStyle(), digit(0)); // no such picture: the digit area is empty
    ASSERT_TRUE(QTest::qWaitFor([&] { return over.count() == 1; }, 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->running(); }, 1000)); // the tick after the last
    QTest::qWait(100);
    EXPECT_EQ(over.count(), 1);
    EXPECT_EQ(c->digitStyle(), "background:transparent;border-image:url(:/countdown/images/countdown/result.png)");
    EXPECT_FALSE(c->running());
}

TEST(Countdown, StopKeepsTheShotAndClosingEndsIt)
{
    QWidget host;
    auto* c = new CountDownWgt(&host, 10);
    QSignalSpy over(c, &CountDownWgt::signal_countdown_over);
    QTest::qWait(30);
    c->stop();
    EXPECT_FALSE(c->running());
    EXPECT_TRUE(c->digitStyle().contains("result.png"));
    const int left = c->secondsLeft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return over.count() == 1; }, 1000)); // the 30 s shot is not the ticks'
    EXPECT_EQ(c->secondsLeft(), left);

    // Closed before its time: it is deleted, and its shot goes with it.
    int fired = 0;
    QPointer<CountDownWgt> d = new CountDownWgt(&host, 10);
    QObject::connect(d, &CountDownWgt::signal_countdown_over, [&] { ++fired; });
    d->closeCountdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.isNull(); }, 1000));
    QTest::qWait(400);
    EXPECT_EQ(fired, 0);
}

TEST(Countdown, RealTimeFirstSecond)
{
    QWidget host;
    CountDownWgt c(&host);
    QTest::qWait(900);
    EXPECT_EQ(c.secondsLeft(), 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.secondsLeft() == 29; }, 400));
    EXPECT_EQ(c.digitStyle(), digit(29));
}

// ---- Sounds ----

namespace {

class Sounds : public ::testing::Test
{
protected:
    Sounds()
    {
        now = steady::now();
        sound::resetTimestamps();
        sound::setClock([this] { return now; });
        sound::setPlayer([this](const QUrl& url) { played.push_back(url.fileName().toStdString()); });
        util::config::setting::instance()->operatevolume = true;
    }
    ~Sounds() override
    {
        sound::setClock(nullptr);
        sound::setPlayer(nullptr);
        util::config::setting::instance()->operatevolume = true;
    }
    steady::time_point now;
    std::vector<std::string> played;
};

} // namespace

TEST_F(Sounds, RateLimitsPerEffect)
{
    struct Case
    {
        void (*effect)();
        const char* file;
        int gap;
    } cases[] = {
        {&sound::playOperation, "operation.mp3", 500},
        {&sound::playPlay, "play.mp3", 900},
        {&sound::playSwitch, "switch.mp3", 345},
    };
    for (const Case& c : cases) {
        played.clear();
        c.effect(); // the first always plays
        now += std::chrono::milliseconds(c.gap - 1);
        c.effect(); // too soon, and does not move the timestamp
        now += 1ms;
        c.effect();
        now += std::chrono::milliseconds(c.gap - 1);
        c.effect();
        EXPECT_EQ(played, (std::vector<std::string>{c.file, c.file})) << c.file;
    }
    played.clear();
    sound::playSucceeded();
    sound::playSucceeded();
    sound::playFailed();
    EXPECT_EQ(played, (std::vector<std::string>{"succeeded.mp3", "succeeded.mp3", "failed.mp3"}));
}

TEST_F(Sounds, SwitchedOffPlaysNothingButStillCountsTheGap)
{
    util::config::setting::instance()->operatevolume = false;
    sound::playOperation();
    sound::playSucceeded();
    EXPECT_TRUE(played.empty());
    util::config::setting::instance()->operatevolume = true;
    now += 499ms;
    sound::playOperation();
    EXPECT_TRUE(played.empty());
    now += 1ms;
    sound::playOperation();
    EXPECT_EQ(played, (std::vector<std::string>{"operation.mp3"}));
}

// A steering action sends its request before its effect starts, for the
// pad's buttons and the keys alike: the sound must never delay the claw.
TEST_F(Pad, RequestGoesOutBeforeTheSound)
{
    util::config::setting::instance()->operatevolume = true;
    steady::time_point soundNow = steady::now();
    sound::setClock([&] { return soundNow; });
    sound::setPlayer([this](const QUrl& url) { log.events.push_back("sound:" + url.fileName().toStdString()); });
    const std::string op = "sound:operation.mp3";
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"up button", [&] { emit pad.upButton()->pressed(); }, {"click:0", op}},
        {"key D", [&] { press(filter, Qt::Key_D); }, {"click:3", op}},
        {"held key S", [&] { press(filter, Qt::Key_S); soundNow += 600ms; advance(300); },
         {"click:1", op, "press:1", op}},
        {"Enter", [&] { press(filter, Qt::Key_Return); }, {"grab", op}},
        {"claw button", [&] { emit pad.clawButton()->clicked(); }, {"grab", op}},
    };
    for (const Case& c : cases) {
        sound::resetTimestamps();
        log.events.clear();
        c.act();
        EXPECT_EQ(log.events, c.expected) << c.name;
        for (int key : {Qt::Key_D, Qt::Key_S})
            release(filter, key);
        emit pad.upButton()->released();
    }
    sound::setClock(nullptr);
}

// The effects through the real media players: made and started on a thread
// of their own, never the caller's, and a new effect cuts the one playing.
TEST(SoundEffects, PlayOffTheCallersThreadOneAtATime)
{
    util::config::setting::instance()->operatevolume = true;
    sound::setPlayer(nullptr);
    sound::resetTimestamps();
    struct Look
    {
        QMediaPlayer* current = nullptr;
        int players = -1;
        QThread* thread = nullptr;
        QString media;
        QMediaPlayer::State state = QMediaPlayer::StoppedState;
        QMediaPlayer::State firstState = QMediaPlayer::PlayingState;
    };
    QMediaPlayer* first = nullptr;
    const auto look = [&first] {
        Look l;
        sound::inspect([&](QMediaPlayer* current, int players) {
            l.current = current;
            l.players = players;
            if (current) {
                l.thread = current->thread();
                l.media = current->media().request().url().fileName();
                l.state = current->state();
            }
            if (first)
                l.firstState = first->state();
        });
        return l;
    };

    sound::playSucceeded();
    Look l = look();
    ASSERT_NE(l.current, nullptr);
    EXPECT_NE(l.thread, qApp->thread());
    EXPECT_EQ(l.media, QStringLiteral("succeeded.mp3"));
    EXPECT_EQ(l.state, QMediaPlayer::PlayingState);
    first = l.current;

    sound::playFailed();
    l = look();
    ASSERT_NE(l.current, nullptr);
    EXPECT_NE(l.current, first);
    EXPECT_EQ(l.media, QStringLiteral("failed.mp3"));
    EXPECT_EQ(l.state, QMediaPlayer::PlayingState);
    EXPECT_EQ(l.firstState, QMediaPlayer::StoppedState) << "the earlier effect still plays";

    // Prepared once: preparing, or playing an effect again, makes no player
    // twice.
    sound::prepare();
    const int made = look().players;
    EXPECT_EQ(made, 7);
    sound::playSucceeded();
    l = look();
    EXPECT_EQ(l.current, first);
    EXPECT_EQ(l.players, made);
}

// ---- Toasts ----

TEST(Toasts, OneAtATimeAndTheRepeatRule)
{
    steady::time_point now = steady::now();
    Toast::setClock([&] { return now; });
    Toast::forgetLast();
    QWidget main;
    main.resize(1152, 816);
    Toast::setMainWindow(&main);

    Toast::showToast(&main, 1, QStringLiteral("上机成功啦"), 3000);
    QPointer<Toast> first = Toast::current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral("上机成功啦"));
    now += 4566ms;
    Toast::showToast(&main, 1, QStringLiteral("上机成功啦"), 3000);
    EXPECT_EQ(Toast::current(), first.data());
    now += 1ms;
    Toast::showToast(&main, 1, QStringLiteral("上机成功啦"), 3000);
    EXPECT_TRUE(first.isNull());
    QPointer<Toast> second = Toast::current();
    Toast::showToast(&main, 1, QStringLiteral("游戏已经开始啦"), 3000);
    EXPECT_TRUE(second.isNull());
    ASSERT_TRUE(Toast::current());
    EXPECT_EQ(Toast::current()->text(), QStringLiteral("游戏已经开始啦"));

    // Width of the text + 80 by 40; gone after its time and the fade.
    QLabel probe;
    probe.setStyleSheet("QLabel{font:14px \"Microsoft YaHei\";}");
    probe.ensurePolished();
    const int w = QFontMetrics(probe.font()).horizontalAdvance(QStringLiteral("游戏已经开始啦"));
    EXPECT_EQ(Toast::current()->size(), QSize(w + 80, 40));
    Toast::forgetLast();
    Toast::showToast(&main, 1, QStringLiteral("x"), 20);
    QPointer<Toast> quick = Toast::current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick.isNull(); }, 3000));
    Toast::setClock(nullptr);
    Toast::setMainWindow(nullptr);
}

// The pad stays hidden until a game: the window it sits in shows without
// reading the pad's pictures, and the pad paints them once it shows.
TEST(PadPictures, ReadWhenThePadFirstShows)
{
    morvik_init_resources();
    QWidget window;
    window.resize(420, 140);
    auto* pad = new GameOperationWidget(&window);
    pad->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPushButton* buttons[] = {pad->upButton(), pad->rightButton(), pad->downButton(), pad->leftButton(),
                              pad->clawButton()};
    for (QPushButton* b : buttons)
        EXPECT_TRUE(b->styleSheet().isEmpty()) << b->objectName().toStdString();

    pad->show();
    QApplication::processEvents();
    for (QPushButton* b : buttons) {
        const QString state = b->isEnabled() ? "normal" : "disable";
        const QImage picture = QImage(":/gameBar/images/gameBar/game_" + b->objectName() + "_" + state + ".png")
                                   .scaled(b->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(picture.isNull()) << b->objectName().toStdString();
        const QImage shown = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint centre(b->width() / 2, b->height() / 2);
        const QColor want = picture.pixelColor(centre);
        const QColor got = shown.pixelColor(centre);
        EXPECT_LE(std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) +
                      std::abs(want.blue() - got.blue()),
                  30)
            << b->objectName().toStdString() << " want " << want.name().toStdString() << " got "
            << got.name().toStdString();
    }
}
