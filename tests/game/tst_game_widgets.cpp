// The start bar and the result dialog against the stand-in service.
#include "game_fixture.h"
#include <QWindow>
#include "windows/NoNetworkDlg.h"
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
        {"too few coins", 104, [this] { control("user", {{"uid", kDemoUid}, {"coin", 3}, {"coupon", 0}}); }, QString(), false, true},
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

// Signed out, the press opens the log-in page, which takes the mouse: the
// release never reaches the start button, so it must not stay pressed.
TEST_F(StartBar, StartButtonComesUpAfterTheLogInPage)
{
    bar->setRoom(104, 30);
    bar->setMachineFree(true);
    bool pressedWhileAsked = false;
    bar->setLoginCheck([&] {
        pressedWhileAsked = bar->startLabel()->styleSheet().contains("game_start_press.png");
        return false; // the page was closed without logging in
    });
    QTest::mousePress(bar->startLabel(), Qt::LeftButton);
    EXPECT_TRUE(pressedWhileAsked);
    EXPECT_TRUE(bar->startLabel()->styleSheet().contains("game_start_normal.png"))
        << bar->startLabel()->styleSheet().toStdString();
    EXPECT_TRUE(recorded("game/logic/start").empty());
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

// The menu's picture holds all its words, and the menu opens above the
// hot-word button, not over it.
TEST_F(StartBar, HotWordMenuFitsItsWords)
{
    ASSERT_TRUE(waitFor([&] { return bar->hotwordMenu()->actions().size() == 8; }));
    bar->move(300, 500); // room above it for the menu
    bar->show();
    QMenu* menu = bar->hotwordMenu();
    QRect shown;
    QRect lastWord;
    QTimer::singleShot(100, [&] {
        shown = menu->geometry();
        lastWord = menu->actionGeometry(menu->actions().last());
        menu->hide();
    });
    bar->showHotwordMenu();
    ASSERT_TRUE(shown.isValid());
    // The picture's frame ends 14 px above its bottom (its tail points at
    // the button below): every word lies above that.
    EXPECT_TRUE(QRect(0, 0, shown.width(), shown.height() - 14).contains(lastWord))
        << "the 8th word, at " << lastWord.y() << ".." << lastWord.bottom() << ", is not inside the frame of a menu "
        << shown.height() << " px high";
    const QPoint button = bar->hotwordButton()->mapToGlobal(QPoint(0, 0));
    EXPECT_LE(shown.bottom(), button.y()) << "the menu covers the button";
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

// Another player's result while the player's own is up leaves the
// player's dialog as it is, and no modal state survives the dialog: the
// window takes clicks again afterwards.
TEST_F(ResultDialog, OnlookerResultNeverChangesThePlayersDialog)
{
    auto* button = new QPushButton("ok", main);
    button->setGeometry(10, 10, 80, 30);
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    auto clickThroughTheWindowSystem = [&] {
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
        QCoreApplication::processEvents();
    };
    bool playerView = false;
    bool modal = false;
    showPlayer(true, 5, 2, "o-own", [&] {
        dlg->showOnlookerResult(false, 20001);
        playerView = dlg->isVisible() && dlg->againButton()->isVisible() && !dlg->clawIcon()->isVisible();
        modal = QApplication::activeModalWidget() == dlg;
    });
    EXPECT_TRUE(playerView);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(dlg->isVisible());
    clickThroughTheWindowSystem();
    EXPECT_EQ(clicked.count(), 1) << "the window refuses input after the dialog";

    // An onlooker's view up when the player's result comes: the player's
    // view replaces it, modal only while it shows.
    dlg->showOnlookerResult(true, 20002);
    ASSERT_TRUE(dlg->isVisible());
    showPlayer(false, 3, 1, "o-after", [&] {
        modal = QApplication::activeModalWidget() == dlg && dlg->againButton()->isVisible();
    });
    EXPECT_TRUE(modal);
    EXPECT_FALSE(dlg->isVisible());
    clickThroughTheWindowSystem();
    EXPECT_EQ(clicked.count(), 2) << "the window refuses input after the dialog";
}

// The buttons of the result dialog and the no-network text are text over
// the picture: the desktop's style paints no button panel behind them.
TEST_F(ResultDialog, ButtonsAreTextOverThePicture)
{
    // Pixels of the button's area that change when the button, its text
    // taken away, is shown over its parent: a panel would change them.
    auto panelPixels = [](QWidget* parent, QPushButton* b) {
        const QString text = b->text();
        b->setText(QString());
        const QImage with = parent->grab().toImage();
        b->hide();
        const QImage without = parent->grab().toImage();
        b->show();
        b->setText(text);
        const QRect r = b->geometry();
        int changed = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor a = with.pixelColor(x, y);
                const QColor c = without.pixelColor(x, y);
                if (std::abs(a.red() - c.red()) + std::abs(a.green() - c.green()) + std::abs(a.blue() - c.blue()) > 30)
                    ++changed;
            }
        return changed;
    };
    int share = -1;
    int again = -1;
    showPlayer(true, 5, 2, "o-look", [&] {
        QWidget* picture = dlg->shareButton()->parentWidget();
        share = panelPixels(picture, dlg->shareButton());
        again = panelPixels(picture, dlg->againButton());
        dlg->closeButton()->click();
    });
    EXPECT_EQ(share, 0) << "分享 button";
    EXPECT_EQ(again, 0) << "再来一局 button";

    NoNetworkDlg offline(main);
    offline.show();
    QPushButton* text = offline.findChild<QPushButton*>("NoNetwoekbtn");
    ASSERT_TRUE(text);
    EXPECT_EQ(panelPixels(text->parentWidget(), text), 0) << "无网 text";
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
        {"coins gone", 104, [this] { control("user", {{"uid", kDemoUid}, {"coin", 0}, {"coupon", 0}}); }, QString(), false, true},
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
