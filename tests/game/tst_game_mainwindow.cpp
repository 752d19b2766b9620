// The main window's game road against the stand-in service and the video
// stand-in: start, countdown, pad and keys, result, room events, video
// exceptions, the connectivity check and leaving a room mid-game.
#include "game_fixture.h"
#include "mainwindow/EventFilter.h"
#include "mainwindow/GameResultDlg.h"
#include "mainwindow/ULKMainDialog.h"
#include "windows/CatcherDataModel.h"
#include "windows/NoNetworkDlg.h"

#include <QLineEdit>
#include "mainwindow/GameStartWidget.h"
#include "windows/FontLabel.h"
#include "mainwindow/GameOperationWidget.h"
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QListView>
#include <QUrlQuery>
#include <QTabWidget>
#include "windows/CaptureDataModel.h"
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLibrary>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

using web::korrin::api::qt::game;

namespace gametest {
namespace {

// The video stand-in the window loaded, reached through the same loader.
struct VideoCalls
{
    VideoCalls() : lib(QCoreApplication::applicationDirPath() + "/libOpenNetStream.so")
    {
        lib.load();
        calls = reinterpret_cast<int (*)(char*, int)>(lib.resolve("standin_video_calls"));
        clear = reinterpret_cast<void (*)()>(lib.resolve("standin_video_clear_calls"));
    }
    QStringList lines()
    {
        const int n = calls(nullptr, 0);
        QByteArray text(n + 1, '\0');
        calls(text.data(), n + 1);
        text.resize(n);
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    }
    QLibrary lib;
    int (*calls)(char*, int) = nullptr;
    void (*clear)() = nullptr;
};

// Answers the next modal question with the button of that text.
void answerNextQuestion(const QString& button)
{
    QTimer::singleShot(50, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == button) {
                b->click();
                return;
            }
    });
}

class Window : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        w = new ULKMainDialog;
        w->setConnectivityProbe([] { return 1; });
        w->initSubAreas();
        w->gameResultDialog()->setTickInterval(10);
        ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12 && w->currentRoomIndex().isValid(); }));
        filter = new EventFilter(w, w);
        qApp->installEventFilter(filter);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(filter);
        delete w;
        ServiceTest::TearDown();
    }
    // Chooses the card of a room.
    void choose(int room)
    {
        CatcherDataModel* model = w->catcherModel();
        for (int i = 0; i < model->count(); ++i) {
            const QModelIndex index = model->index(i / 2, i % 2);
            if (model->roomId(index) == room) {
                w->selectRoom(index);
                return;
            }
        }
        FAIL() << "no card for room " << room;
    }
    void key(int k)
    {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QApplication::sendEvent(w, &up);
    }
    std::vector<std::string> steering()
    {
        // Each request travels on a transfer thread of its own, so the
        // service may see them in any order; "index" gives the player's.
        const nlohmann::json all = control("recorded");
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& s : all["steering"])
            rows.emplace_back(s["index"].get<int>(),
                              s["op"].get<std::string>() + ":" + std::to_string(s["direction"].get<int>()));
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.second);
        return out;
    }

    ULKMainDialog* w = nullptr;
    EventFilter* filter = nullptr;
};

} // namespace

TEST_F(Window, OneGameFromStartToResult)
{
    control("result", {{"mode", "caught"}, {"unsettled_polls", 1}});
    choose(104);
    ASSERT_TRUE(waitFor([&] { return w->form().startPanel->isMachineFree(); }));
    EXPECT_EQ(w->form().startPanel->roomId(), 104);
    EXPECT_EQ(w->gameResultDialog()->room(), 104);
    EXPECT_TRUE(w->form().startPanel->isVisible() || !w->isVisible());

    QSignalSpy result(game(), &game::signal_game_result);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    EXPECT_TRUE(w->form().operationPanel->isVisibleTo(w));
    EXPECT_FALSE(w->form().startPanel->isVisibleTo(w));
    EXPECT_TRUE(w->form().operationPanel->clawButton()->isEnabled());
    ASSERT_TRUE(w->countdownWidget());
    const QPoint video = w->form().cameraVisualstackedWidget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(w->countdownWidget()->geometry(), QRect(video.x() + 338, video.y() + 59, 38, 38));
    EXPECT_TRUE(w->countdownWidget()->isWindow());
    EXPECT_EQ(w->currentPlayer().uid, kDemoUid);
    EXPECT_EQ(w->currentPlayer().nickname, QStringLiteral("小明同学"));
    EXPECT_TRUE(filter->isEnabled());

    // Keys steer (the window gets them; the filter takes them first).
    key(Qt::Key_Left);
    key(Qt::Key_D);
    ASSERT_TRUE(waitFor([&] { return steering().size() == 2; }));
    EXPECT_EQ(steering(), (std::vector<std::string>{"rocker_click:2", "rocker_click:3"}));
    key(Qt::Key_Space); // the side camera: right steers up
    EXPECT_EQ(w->form().cameraVisualstackedWidget->currentIndex(), 1);
    key(Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return steering().size() == 3; }));
    EXPECT_EQ(steering().back(), "rocker_click:0");
    key(Qt::Key_Space);
    EXPECT_EQ(w->form().cameraVisualstackedWidget->currentIndex(), 0);

    key(Qt::Key_Return); // grab
    ASSERT_TRUE(waitFor([&] { return result.count() == 1; }, 10000));
    EXPECT_EQ(steering().back(), "rocker_click:4");
    EXPECT_TRUE(result[0][0].toBool());
    // The result dialog ran its modal loop and closed again.
    EXPECT_FALSE(w->isOperating());
    EXPECT_FALSE(w->countdownWidget());
    EXPECT_FALSE(w->form().operationPanel->isVisibleTo(w));
    EXPECT_TRUE(w->form().startPanel->isVisibleTo(w));
    EXPECT_FALSE(filter->isEnabled());
    EXPECT_EQ(w->gameResultDialog()->lastOrderId(), result[0][3].toString());
    ASSERT_TRUE(waitFor([&] { return w->currentPlayer().uid == 0; }));
    EXPECT_TRUE(w->form().playerNameLabel->text().isEmpty());

    // After the game keys reach widgets again.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(filter->eventFilter(nullptr, &letter));
}

TEST_F(Window, CountdownRunningOutEndsWithoutAGrab)
{
    control("result", {{"mode", "missed"}, {"unsettled_polls", 0}});
    w->setCountdownSecond(10); // 300 ms
    choose(104);
    QSignalSpy ended(game(), &game::signal_game_ended);
    QSignalSpy result(game(), &game::signal_game_result);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }, 3000));
    EXPECT_FALSE(w->form().operationPanel->clawButton()->isEnabled());
    ASSERT_TRUE(w->countdownWidget());
    EXPECT_FALSE(w->countdownWidget()->running());
    ASSERT_TRUE(waitFor([&] { return result.count() == 1; }, 5000));
    EXPECT_FALSE(result[0][0].toBool());
    EXPECT_TRUE(steering().empty()); // no grab was sent
    EXPECT_GE(recorded("game/logic/result").size(), 1u);
    pumpFor(300);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(Window, RoomEventsMoveThePlayerAndTheStartButton)
{
    choose(104);
    ASSERT_TRUE(waitFor([&] { return w->form().startPanel->isMachineFree(); }));
    const int room = w->currentRoomId();
    w->slot_roomData(room, 20003, QStringLiteral("路人甲"), QString(), 3);
    EXPECT_FALSE(w->form().startPanel->isMachineFree());
    EXPECT_EQ(w->currentPlayer().uid, 20003);
    EXPECT_EQ(w->form().playerNameLabel->text(), QStringLiteral("路人甲"));
    w->slot_roomData(room, 20003, QString(), QString(), 2);
    EXPECT_TRUE(w->form().startPanel->isMachineFree());
    EXPECT_EQ(w->currentPlayer().uid, 0);

    // The user's own machine state does not touch the start button, nor
    // does another room's.
    w->form().startPanel->setMachineFree(false);
    w->slot_roomData(room, kDemoUid, QString(), QString(), 2);
    w->slot_roomData(room + 1, 20003, QString(), QString(), 2);
    EXPECT_FALSE(w->form().startPanel->isMachineFree());

    // Another player's result: the onlookers' view; the own one is ignored.
    const size_t prizes = recorded("common/wawa/info/" + std::to_string(w->catcherModel()->toyId(w->currentRoomIndex()))).size();
    w->slot_clawResult(true, kDemoUid);
    EXPECT_FALSE(w->gameResultDialog()->isVisible());
    w->slot_clawResult(true, 20003);
    EXPECT_TRUE(w->gameResultDialog()->isVisible());
    EXPECT_TRUE(w->gameResultDialog()->clawIcon()->styleSheet().contains("claw_success_icon.png"));
    ASSERT_TRUE(waitFor([&] { return !w->gameResultDialog()->isVisible(); }, 2000));
    ASSERT_TRUE(waitFor([&] {
        return recorded("common/wawa/info/" + std::to_string(w->catcherModel()->toyId(w->currentRoomIndex()))).size() >=
               prizes + 2;
    }));
}

TEST_F(Window, TokenRefreshOnlyForUE001)
{
    VideoCalls video;
    ASSERT_TRUE(video.calls && video.clear);
    video.clear();
    const size_t tokens = recorded("grant/ys/token").size();
    emit w->insPlayException(7, QByteArray("UE102"));
    emit w->insPlayException(8, QByteArray());
    emit w->insPlayReconnectException(9, QByteArray("x"));
    pumpFor(100);
    EXPECT_EQ(video.lines().filter("OpenSDK_SetAccessToken").size(), 0);
    EXPECT_EQ(recorded("grant/ys/token").size(), tokens);
    emit w->insPlayException(1, QByteArray("UE001"));
    ASSERT_TRUE(waitFor([&] { return video.lines().filter("OpenSDK_SetAccessToken").size() == 1; }));
    EXPECT_EQ(recorded("grant/ys/token").size(), tokens + 1);
}

TEST_F(Window, ConnectivityCheckShowsTheDialogOnceOffline)
{
    ASSERT_TRUE(w->networkCheckTimer());
    EXPECT_EQ(w->networkCheckTimer()->interval(), 5000);
    EXPECT_TRUE(w->networkCheckTimer()->isActive());
    w->setConnectivityProbe([] { return -1; }); // unknown counts as connected
    w->noworkShowDlg();
    EXPECT_FALSE(w->noNetworkDialog()->isVisible());
    EXPECT_TRUE(w->networkCheckTimer()->isActive());
    w->setConnectivityProbe([] { return 0; });
    w->noworkShowDlg();
    EXPECT_TRUE(w->noNetworkDialog()->isVisible());
    EXPECT_EQ(w->noNetworkDialog()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(w->networkCheckTimer()->isActive());
}

TEST_F(Window, LeavingTheRoomMidGameAsksFirst)
{
    choose(104);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    const QModelIndex before = w->currentRoomIndex();

    answerNextQuestion(QStringLiteral("取消"));
    choose(105);
    EXPECT_EQ(w->currentRoomIndex(), before);
    EXPECT_TRUE(w->isOperating());
    EXPECT_TRUE(w->countdownWidget());
    EXPECT_EQ(game()->state(), game::playing);

    answerNextQuestion(QStringLiteral("确认"));
    choose(105);
    EXPECT_NE(w->currentRoomIndex(), before);
    EXPECT_FALSE(w->isOperating());
    EXPECT_EQ(game()->state(), game::idle);
    ASSERT_TRUE(waitFor([&] { return !w->countdownWidget(); }));
    ASSERT_TRUE(waitFor([&] { return recorded("game/logic/release").size() == 1; }));
    EXPECT_EQ(recorded("game/logic/release")[0]["body"].get<std::string>().rfind("id=104&", 0), 0u);
    EXPECT_TRUE(w->form().startPanel->isVisibleTo(w));
    EXPECT_FALSE(w->form().operationPanel->isVisibleTo(w));
    EXPECT_EQ(w->form().startPanel->roomId(), 105);
}

// The view hands a click over as its persistent index, which the room list
// refreshed under the question invalidates: the room clicked is still the
// one entered and marked, and no request names a room that is not there.
TEST_F(Window, RoomListRefreshedUnderTheQuestionKeepsTheClickedRoom)
{
    choose(104);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    CatcherDataModel* model = w->catcherModel();
    QPersistentModelIndex clicked;
    for (int i = 0; i < model->count(); ++i)
        if (model->roomId(model->index(i / 2, i % 2)) == 105)
            clicked = model->index(i / 2, i % 2);
    ASSERT_TRUE(clicked.isValid());
    const size_t from = control("recorded")["requests"].size();

    // Under the question the list is refreshed; once it has arrived, 确认.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QTimer::singleShot(50, w, [&] { w->refreshRoomsTick(); });
    QElapsedTimer waited;
    waited.start();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || (resets.isEmpty() && waited.elapsed() < 5000))
            return;
        answer.stop();
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("确认"))
                b->click();
    });
    answer.start(20);
    w->selectRoom(clicked);
    ASSERT_FALSE(resets.isEmpty()) << "the list did not arrive under the question";
    EXPECT_FALSE(clicked.isValid()) << "the refresh left the view's index as it was: it shows nothing";

    EXPECT_EQ(game()->state(), game::idle);
    EXPECT_EQ(model->roomId(w->currentRoomIndex()), 105);
    EXPECT_EQ(w->currentRoomId(), 105);
    EXPECT_EQ(w->form().startPanel->roomId(), 105);
    EXPECT_EQ(w->form().machineTableView->selectionModel()->currentIndex(), w->currentRoomIndex());
    ASSERT_TRUE(waitFor([&] { return !recorded("common/room/wawa/105/1").empty(); }));
    EXPECT_FALSE(recorded("common/wawa/info/5").empty());
    const nlohmann::json all = control("recorded")["requests"];
    for (size_t i = from; i < all.size(); ++i) {
        const std::string path = all[i].value("path", std::string());
        EXPECT_EQ(path.find("/-1"), std::string::npos) << path;
    }
}

// The service goes away mid-game: the countdown still ends the game, the
// result polls give up, the keys are the widgets' again and the next game
// works.
TEST_F(Window, ServiceGoneMidGameStillEnds)
{
    w->setCountdownSecond(10);
    choose(104);
    QSignalSpy result(game(), &game::signal_game_result);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    script({{"path", "*"}, {"count", 60}, {"status", 502}});
    key(Qt::Key_Left); // swallowed, its request fails quietly
    ASSERT_TRUE(waitFor([&] { return result.count() == 1; }, 8000));
    EXPECT_FALSE(result[0][0].toBool());
    EXPECT_FALSE(w->isOperating());
    EXPECT_FALSE(filter->isEnabled());
    EXPECT_TRUE(w->form().startPanel->isVisibleTo(w));
    // The poll that gave up is still sent.
    ASSERT_TRUE(waitFor([&] { return recorded("game/logic/result").size() >= size_t(game::kMaxPolls + 1); }));
    pumpFor(300);
    EXPECT_EQ(recorded("game/logic/result").size(), 16u);

    control("reset");
    w->setCountdownSecond(1000);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    key(Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return steering().size() == 1; }));
    EXPECT_EQ(steering().back(), "rocker_click:3");
}

// A start still on its way counts as a game: changing rooms asks first,
// and on "leave" the machine is given back; no game begins anywhere and
// the coins come back.
TEST_F(Window, RoomChangeWhileTheStartIsOnItsWay)
{
    control("user", {{"uid", kDemoUid}, {"coupon", 0}});
    choose(104);
    const int coins = control("user", {{"uid", kDemoUid}})["coin"].get<int>();
    script({{"path", "game/logic/start"}, {"delay_ms", 800}});
    QSignalSpy begun(game(), &game::signal_game_begun);
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return !recorded("game/logic/start").empty(); }));
    bool asked = false;
    QTimer::singleShot(50, [&] { asked = QApplication::activeModalWidget() != nullptr; });
    answerNextQuestion(QStringLiteral("确认"));
    choose(105);
    EXPECT_TRUE(asked) << "no question while the start was on its way";
    EXPECT_EQ(w->form().startPanel->roomId(), 105);
    ASSERT_TRUE(waitFor([&] { return !recorded("game/logic/release").empty(); }, 5000));
    pumpFor(300);
    EXPECT_EQ(begun.count(), 0);
    EXPECT_FALSE(w->isOperating());
    EXPECT_EQ(game()->state(), game::idle);
    EXPECT_FALSE(w->countdownWidget());
    EXPECT_TRUE(w->form().startPanel->isVisibleTo(w));
    EXPECT_EQ(recorded("game/logic/release")[0]["body"].get<std::string>().rfind("id=104&", 0), 0u);
    EXPECT_EQ(control("user", {{"uid", kDemoUid}})["coin"].get<int>(), coins);
    // Keys are the widgets' and steer nothing.
    key(Qt::Key_Left);
    pumpFor(200);
    EXPECT_TRUE(steering().empty());
}

// Leaving a game by a room change or by logging out ends it for the keys,
// the pad, the countdown and the start bar just as a result does.
TEST_F(Window, LeavingAGameEndsItEverywhere)
{
    struct Case
    {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"room change",
         [&] {
             answerNextQuestion(QStringLiteral("确认"));
             choose(w->form().startPanel->roomId() == 104 ? 105 : 104);
         }},
        {"log-out", [&] { w->slot_logout(); }},
    };
    for (const Case& c : cases) {
        control("reset");
        util::session::instance().set_sid(kDemoSid);
        web::korrin::model::user me;
        me.uid = kDemoUid;
        me.nickname_ = "小明同学";
        web::korrin::api::current_user::set(me);
        w->form().startPanel->startGame();
        ASSERT_TRUE(waitFor([&] { return w->isOperating(); })) << c.name;
        key(Qt::Key_Left);
        ASSERT_TRUE(waitFor([&] { return steering().size() == 1; })) << c.name;
        c.leave();
        EXPECT_FALSE(w->isOperating()) << c.name;
        EXPECT_EQ(game()->state(), game::idle) << c.name;
        EXPECT_FALSE(filter->isEnabled()) << c.name;
        EXPECT_FALSE(w->form().operationPanel->isRunning()) << c.name;
        EXPECT_FALSE(w->form().operationPanel->isVisibleTo(w)) << c.name;
        EXPECT_TRUE(w->form().startPanel->isVisibleTo(w)) << c.name;
        EXPECT_FALSE(w->countdownWidget()) << c.name;
        // Typing reaches the comment box again, and steers nothing.
        QLineEdit* input = w->form().startPanel->input();
        input->clear();
        QTest::keyClick(input, Qt::Key_A);
        EXPECT_EQ(input->text(), "a") << c.name;
        key(Qt::Key_Left);
        pumpFor(300);
        EXPECT_EQ(steering().size(), 1u) << c.name;
    }
}

// The steering follows the camera shown: a new room starts on its main
// camera, and so does the key mapping.
TEST_F(Window, SteeringFollowsTheCameraAfterARoomChange)
{
    choose(104);
    w->switchCamera();
    EXPECT_EQ(w->form().cameraVisualstackedWidget->currentIndex(), 1);
    EXPECT_FALSE(w->form().operationPanel->isMainCamera());
    choose(105);
    EXPECT_EQ(w->form().cameraVisualstackedWidget->currentIndex(), 0);
    EXPECT_TRUE(w->form().operationPanel->isMainCamera());
    w->form().startPanel->startGame();
    ASSERT_TRUE(waitFor([&] { return w->isOperating(); }));
    key(Qt::Key_Up);
    ASSERT_TRUE(waitFor([&] { return steering().size() == 1; }));
    EXPECT_EQ(steering()[0], "rocker_click:0");
}

// The start bar's price follows the balance: coupons show X1 as soon as
// the balance is known, a failed coin reply keeps the last values, and a
// log-out shows the coin price again.
TEST_F(Window, PriceAndBalanceFollowTheService)
{
    control("user", {{"uid", kDemoUid}, {"coin", 600}, {"coupon", 0}});
    choose(104);
    GameStartWidget* bar = w->form().startPanel;
    ASSERT_TRUE(waitFor([&] { return w->form().coinNumberLabel->text() == "600"; }));
    const QString coinPrice = bar->priceLabel()->text();
    ASSERT_NE(coinPrice, "X1");
    control("user", {{"uid", kDemoUid}, {"coin", 500}, {"fishball", 7}, {"coupon", 2}});
    w->requestRich();
    ASSERT_TRUE(waitFor([&] { return bar->priceLabel()->text() == "X1"; })) << bar->priceLabel()->text().toStdString();
    EXPECT_TRUE(bar->priceIcon()->styleSheet().contains("coupon.png"));
    EXPECT_EQ(w->form().coinNumberLabel->text(), "500");

    script({{"path", "user/rich/info"}, {"status", 500}, {"count", 2}});
    w->requestRichOnce();
    w->requestRich();
    ASSERT_TRUE(waitFor([&] { return recorded("user/rich/info").size() >= 3; }));
    pumpFor(200);
    EXPECT_EQ(w->form().coinNumberLabel->text(), "500");
    EXPECT_EQ(w->form().ticketNumberLabel->text(), "7");
    EXPECT_EQ(bar->priceLabel()->text(), "X1");

    // The user record itself (log-in) refreshes the price too.
    w->slot_logout();
    EXPECT_EQ(bar->priceLabel()->text(), coinPrice);
    util::session::instance().set_sid(kDemoSid);
    web::korrin::model::user me;
    me.uid = kDemoUid;
    me.nickname_ = "小明同学";
    me.rich.coupon = 1;
    web::korrin::api::current_user::set(me);
    w->onUserInfoResult(true);
    EXPECT_EQ(bar->priceLabel()->text(), "X1");
}

// The replay icon of a catch opens its replay page in the system browser.
TEST_F(Window, ReplayIconOpensTheReplay)
{
    choose(104);
    ASSERT_TRUE(waitFor([&] { return w->recordModel()->rowCount() > 0; }));
    std::vector<QUrl> opened;
    w->setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    w->form().informationTabWidget->setCurrentIndex(1);
    w->show();
    QListView* view = w->recordView();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    const QModelIndex first = w->recordModel()->index(0, 0);
    const QString order = first.data(CaptureDataModel::OrderIdRole).toString();
    const int player = first.data(CaptureDataModel::UidRole).toInt();
    ASSERT_FALSE(order.isEmpty());
    const QRect row = view->visualRect(first);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.topLeft() + QPoint(234 + 11, 22 + 9));
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    ASSERT_EQ(opened.size(), 1u);
    const QUrl& url = opened[0];
    EXPECT_EQ(url.path(), "/pc/www/index.html");
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("uid"), QString::number(kDemoUid));
    EXPECT_EQ(q.queryItemValue("rid"), "104");
    EXPECT_EQ(q.queryItemValue("orderId"), order);
    EXPECT_EQ(q.queryItemValue("playerUid"), QString::number(player));
    EXPECT_EQ(q.queryItemValue("type"), "3");

    // Elsewhere in the row nothing opens.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.topLeft() + QPoint(60, 20));
    pumpFor(200);
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace gametest
