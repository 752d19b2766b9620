// The start bar and the result dialog against the stand-in service.
#include "game_fixture.h"
#include "mainwindow/GameResultDlg.h"
#include "mainwindow/GameStartWidget.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using web::korrin::api::qt::game;

namespace gametest {
namespace {

class StartBar : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        bar = new GameStartWidget;
        bar->setSender([this](const QString& text) { sent << text; });
    }
    void TearDown() override
    {
        delete bar;
        ServiceTest::TearDown();
    }
    GameStartWidget* bar = nullptr;
    QStringList sent;
};

} // namespace

TEST_F(StartBar, StartRepliesAndRefusals)
{
    struct Case
    {
        const char* name;
        int room;
        std::function<void()> arrange;
        QString toast;
        bool rich;
        bool recharge;
    };
    const std::vector<Case> cases = {
        {"free machine", 104, [] {}, QStringLiteral("上机成功啦"), true, false},
        {"taken by another player", 103, [] {}, QStringLiteral("其他玩家已经抢先上机了哦"), false, false},
        {"too few coins", 104, [this] { control("user", {{"uid", kDemoUid}, {"coin", 3}}); }, QString(), false, true},
        {"not JSON", 104, [this] { script({{"path", "game/logic/start"}, {"body", "html"}}); },
         QStringLiteral("发生错误请待会再试吧"), false, false},
        {"session expired", 104, [this] { control("logout", {{"sid", kDemoSid}}); },
         QStringLiteral("发生错误请待会再试吧"), false, false},
        {"service gone", 104, [this] { script({{"path", "game/logic/start"}, {"status", 502}}); },
         QStringLiteral("发生错误请待会再试吧"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("reset");
        game()->release();
        Toast::forgetLast();
        delete Toast::current();
        sounds.clear();
        c.arrange();
        QSignalSpy rich(bar, &GameStartWidget::signal_requestRich);
        QSignalSpy recharge(bar, &GameStartWidget::signal_rechargePrompt);
        bar->setRoom(c.room, 30);
        bar->startGame();
        ASSERT_TRUE(waitFor([&] { return game()->state() != game::start_sent; }));
        pumpFor(20);
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(rich.count(), c.rich ? 1 : 0);
        EXPECT_EQ(recharge.count(), c.recharge ? 1 : 0);
        if (c.recharge) {
            EXPECT_FALSE(recharge[0][0].toBool());
        }
        EXPECT_EQ(sounds, c.rich ? std::vector<std::string>{"play.mp3"} : std::vector<std::string>{});
        EXPECT_EQ(game()->state(), c.rich ? game::playing : game::idle);
    }
}

TEST_F(StartBar, SecondStartWhilePendingAndWithoutLogIn)
{
    script({{"path", "game/logic/start"}, {"delay_ms", 300}});
    bar->setRoom(104, 30);
    bar->startGame();
    bar->startGame();
    EXPECT_EQ(toastText(), QStringLiteral("游戏已经开始啦"));
    ASSERT_TRUE(waitFor([&] { return game()->state() == game::playing; }));
    EXPECT_EQ(recorded("game/logic/start").size(), 1u);
    game()->release();

    // No session: the log-in check says no (and opens its page), nothing is sent.
    int checks = 0;
    bar->setLoginCheck([&] { ++checks; return false; });
    bar->startGame();
    bar->input()->setText("hello");
    bar->sendDanmaku();
    bar->sendHotword(nullptr);
    pumpFor(100);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(recorded("game/logic/start").size(), 1u);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(bar->input()->text(), "hello");
}

TEST_F(StartBar, PressOnABusyMachineStillAsks)
{
    bar->setRoom(103, 30);
    bar->setMachineFree(false);
    QTest::mousePress(bar->startLabel(), Qt::LeftButton);
    EXPECT_TRUE(bar->startLabel()->styleSheet().contains("game_start_disable.png"));
    QTest::mouseRelease(bar->startLabel(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QStringLiteral("其他玩家已经抢先上机了哦"));
    EXPECT_EQ(recorded("game/logic/start").size(), 1u);

    bar->setMachineFree(true);
    EXPECT_TRUE(bar->startLabel()->styleSheet().contains("game_start_normal.png"));
    QTest::mousePress(bar->startLabel(), Qt::LeftButton);
    EXPECT_TRUE(bar->startLabel()->styleSheet().contains("game_start_press.png"));
    QTest::mouseRelease(bar->startLabel(), Qt::LeftButton);
    EXPECT_TRUE(bar->startLabel()->styleSheet().contains("game_start_normal.png"));
}

TEST_F(StartBar, CommentsUpToTwentyCharacters)
{
    QSignalSpy shown(bar, &GameStartWidget::signal_sendDanmaku);
    const QString twenty = QString(20, QChar(0x597d)); // 20 characters, 60 bytes
    bar->input()->setText(twenty);
    bar->sendDanmaku();
    EXPECT_EQ(sent, QStringList{twenty});
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("小明同学 : ") + twenty);
    EXPECT_TRUE(bar->input()->text().isEmpty());

    bar->input()->setText(twenty + "!");
    bar->sendDanmaku();
    EXPECT_EQ(toastText(), QStringLiteral("弹幕长度不能大于20字！"));
    EXPECT_EQ(bar->input()->text(), twenty + "!");
    bar->input()->clear();
    bar->sendDanmaku();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(shown.count(), 1);

    bar->atUser(QStringLiteral("阿狸"));
    EXPECT_EQ(bar->input()->text(), QStringLiteral("@阿狸 "));
}

TEST_F(StartBar, HotWordsFillTheMenuAndSendWithoutLimit)
{
    ASSERT_TRUE(waitFor([&] { return bar->hotwordMenu()->actions().size() == 8; }));
    EXPECT_EQ(bar->hotwordMenu()->actions()[0]->text(), QStringLiteral("好厉害！"));
    QSignalSpy shown(bar, &GameStartWidget::signal_sendDanmaku);
    bar->sendHotword(bar->hotwordMenu()->actions()[1]);
    EXPECT_EQ(sent, QStringList{QStringLiteral("加油加油")});
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("小明同学 : 加油加油"));

    // A failed list leaves the menu empty.
    script({{"path", "common/hotword/info"}, {"status", 500}});
    GameStartWidget other;
    pumpFor(300);
    EXPECT_TRUE(other.hotwords().empty());
    EXPECT_TRUE(other.hotwordMenu()->actions().isEmpty());
}

TEST_F(StartBar, PriceShowsCouponOrCoins)
{
    bar->setRoom(104, 30);
    EXPECT_EQ(bar->priceLabel()->text(), "X30");
    EXPECT_TRUE(bar->priceIcon()->styleSheet().contains("coin.png"));
    web::korrin::api::current_user::get().rich.coupon = 2;
    bar->setRoom(104, 450);
    EXPECT_EQ(bar->priceLabel()->text(), "X1");
    EXPECT_TRUE(bar->priceIcon()->styleSheet().contains("coupon.png"));
}

// ---- Result dialog ----

namespace {

class ResultDialog : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        main = new QWidget;
        main->setGeometry(100, 100, 1152, 816);
        main->show();
        dlg = new GameResultDlg(main);
        dlg->setTickInterval(15);
        dlg->setRoomId(104);
    }
    void TearDown() override
    {
        delete main;
        ServiceTest::TearDown();
    }
    // Runs `during` once the player's modal view is up; returns when it closed.
    void showPlayer(bool success, int time, int award, const QString& order,
                    std::function<void()> during = nullptr)
    {
        QTimer::singleShot(5, dlg, [this, during] {
            shownModal = dlg->isVisible() && dlg->windowModality() == Qt::ApplicationModal;
            if (during)
                during();
        });
        dlg->showPlayerResult(success, time, award, order);
    }
    QWidget* main = nullptr;
    GameResultDlg* dlg = nullptr;
    bool shownModal = false;
};

} // namespace

TEST_F(ResultDialog, PlayerViewCountsDownAndClosesWithoutRelease)
{
    const std::string order = [&] {
        game()->play_begin(104, nullptr);
        waitFor([&] { return game()->state() == game::playing; });
        return game()->order_id();
    }();
    QSignalSpy done(dlg, &GameResultDlg::signals_gameresultprocess);
    dlg->setTickInterval(80); // long enough to see every label even on a busy machine
    QStringList labels;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (labels.isEmpty() || labels.back() != dlg->againButton()->text())
            labels << dlg->againButton()->text();
    });
    watch.start(5);
    showPlayer(false, -4, -9, QString::fromStdString(order));
    watch.stop();
    dlg->setTickInterval(15);
    EXPECT_TRUE(shownModal);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->windowModality(), Qt::NonModal);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(dlg->timeLabel()->text(), "0");
    EXPECT_EQ(dlg->awardLabel()->text(), QStringLiteral("获得奖励0"));
    EXPECT_EQ(dlg->shareButton()->text(), QStringLiteral("分享求助"));
    EXPECT_EQ(dlg->againButton()->text(), QStringLiteral("再来一局 (8)"));
    EXPECT_EQ(labels.mid(labels.indexOf(QStringLiteral("再来一局 (7)")), 8),
              (QStringList{QStringLiteral("再来一局 (7)"), QStringLiteral("再来一局 (6)"), QStringLiteral("再来一局 (5)"),
                           QStringLiteral("再来一局 (4)"), QStringLiteral("再来一局 (3)"), QStringLiteral("再来一局 (2)"),
                           QStringLiteral("再来一局 (1)"), QStringLiteral("再来一局 (0)")}));
    EXPECT_EQ(sounds, std::vector<std::string>{"failed.mp3"});
    EXPECT_TRUE(recorded("game/logic/release").empty()); // timing out keeps the machine
    EXPECT_EQ(game()->room_id(), 104);

    sounds.clear();
    showPlayer(true, 12, 5, "o-2");
    EXPECT_EQ(dlg->timeLabel()->text(), "12");
    EXPECT_EQ(dlg->awardLabel()->text(), QStringLiteral("获得奖励5"));
    EXPECT_EQ(dlg->shareButton()->text(), QStringLiteral("分享得鱼丸"));
    EXPECT_EQ(sounds, std::vector<std::string>{"succeeded.mp3"});
    EXPECT_EQ(done.count(), 2);
}

TEST_F(ResultDialog, MinimisedWindowOnlyKeepsTheOrder)
{
    main->showMinimized();
    ASSERT_TRUE(waitFor([&] { return main->isMinimized(); }, 2000));
    QSignalSpy done(dlg, &GameResultDlg::signals_gameresultprocess);
    dlg->showPlayerResult(true, 3, 3, "o-min");
    EXPECT_EQ(dlg->lastOrderId(), "o-min");
    EXPECT_FALSE(dlg->isVisible());
    dlg->showOnlookerResult(true, 20001);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(ResultDialog, OnlookersSeeTwoSecondsAndNotTheirOwnGame)
{
    QSignalSpy done(dlg, &GameResultDlg::signals_gameresultprocess);
    dlg->showOnlookerResult(true, kDemoUid);
    EXPECT_FALSE(dlg->isVisible());
    dlg->showOnlookerResult(false, 20001);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowModality(), Qt::NonModal);
    EXPECT_FALSE(dlg->againButton()->isVisible());
    EXPECT_TRUE(dlg->clawIcon()->isVisible());
    EXPECT_TRUE(dlg->clawIcon()->styleSheet().contains("claw_fail_icon.png"));
    EXPECT_EQ(dlg->secondsRemaining(), 2);
    EXPECT_EQ(dlg->geometry(), QRect(main->geometry().x() + 446, main->geometry().y() + 221, 391, 346));
    ASSERT_TRUE(waitFor([&] { return !dlg->isVisible(); }, 2000));
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(ResultDialog, CloseAndShareReleaseTheMachine)
{
    game()->play_begin(104, nullptr);
    ASSERT_TRUE(waitFor([&] { return game()->state() == game::playing; }));
    QSignalSpy done(dlg, &GameResultDlg::signals_gameresultprocess);
    showPlayer(false, 5, 2, "o-close", [this] { dlg->closeButton()->click(); });
    EXPECT_EQ(done.count(), 1);
    ASSERT_TRUE(waitFor([&] { return recorded("game/logic/release").size() == 1; }));

    game()->play_begin(104, nullptr);
    ASSERT_TRUE(waitFor([&] { return game()->state() == game::playing; }));
    QSignalSpy share(dlg, &GameResultDlg::signals_sharebtnclicked);
    showPlayer(true, 5, 2, "o-share", [this] { dlg->shareButton()->click(); });
    ASSERT_EQ(share.count(), 1);
    EXPECT_TRUE(share[0][0].toBool());
    EXPECT_EQ(share[0][1].toString(), "o-share");
    EXPECT_EQ(done.count(), 2);
    ASSERT_TRUE(waitFor([&] { return recorded("game/logic/release").size() == 2; }));
}

TEST_F(ResultDialog, PlayAgainRepliesAndRefusals)
{
    struct Case
    {
        const char* name;
        int room;
        std::function<void()> arrange;
        QString toast;
        bool rich;
        bool recharge;
    };
    const std::vector<Case> cases = {
        {"again on the same machine", 104, [] {}, QStringLiteral("上机成功啦"), true, false},
        {"taken meanwhile", 103, [] {}, QStringLiteral("其他玩家已经抢先上机了哦"), false, false},
        {"coins gone", 104, [this] { control("user", {{"uid", kDemoUid}, {"coin", 0}}); }, QString(), false, true},
        {"service error", 104, [this] { script({{"path", "game/logic/start"}, {"code", 500}}); },
         QStringLiteral("发生错误请待会再试吧"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("reset");
        game()->release();
        Toast::forgetLast();
        delete Toast::current();
        sounds.clear();
        c.arrange();
        dlg->setRoomId(c.room);
        QSignalSpy done(dlg, &GameResultDlg::signals_gameresultprocess);
        QSignalSpy rich(dlg, &GameResultDlg::signal_requestRich);
        QSignalSpy recharge(dlg, &GameResultDlg::signal_rechargePrompt);
        showPlayer(false, 5, 2, "o", [this] { dlg->againButton()->click(); });
        EXPECT_FALSE(dlg->isVisible());
        ASSERT_TRUE(waitFor([&] { return game()->state() != game::start_sent; }));
        pumpFor(20);
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(rich.count(), c.rich ? 1 : 0);
        EXPECT_EQ(recharge.count(), c.recharge ? 1 : 0);
        EXPECT_EQ(done.count(), 0); // the game-control signals tell the window
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "play.mp3"), c.rich ? 1 : 0);
        const auto starts = recorded("game/logic/start");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0]["body"], "id=" + std::to_string(c.room));
    }
}

} // namespace gametest
