// The main window's side of one game: the start bar, the pad, the
// countdown and the result dialog; other players' results and machine
// states from the room channel; the video library's exceptions; the
// connectivity check.
#include "ULKMainDialog.h"

#include "CountDownWgt.h"
#include "EventFilter.h"
#include "GameOperationWidget.h"
#include "GameResultDlg.h"
#include "GameSound.h"
#include "GameStartWidget.h"
#include "api/current_user.h"
#include "api/game/game.h"
#include "foundation/config.h"
#include "live/danmaku/manager.h"
#include "live/video/open_net_stream.h"
#include "platform/online.h"
#include "windows/CatcherDataModel.h"
#include "windows/ConfirmDlg.h"
#include "windows/NoNetworkDlg.h"
#include "windows/Toast.h"
#include "windows/web/page_table.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>
#include <QItemSelectionModel>

namespace api = web::korrin::api;
using web::korrin::api::qt::game;

namespace {

// Texts of the video library's play exceptions; only the log sees them.
QString playExceptionText(const QByteArray& code)
{
    if (code.isNull())
        return QString();
    static const struct
    {
        const char* code;
        const char* text;
    } table[] = {
        {"UE101", "设备连接数过大，停止其他连接后再试试"},
        {"UE102", "设备不在线，确认设备上线之后重试"},
        {"UE103", "设备不支持的清晰度类型, 请根据设备预览能力级选择"},
        {"UE104", "视频验证码错误，建议查看设备上标记的验证码"},
        {"UE105", "视频播放失败"},
        {"UE106", "当前账号开启了终端绑定，只允许指定设备登录操作"},
    };
    for (const auto& row : table)
        if (code == row.code)
            return QString::fromUtf8(row.text);
    return QStringLiteral("播放失败");
}

// 1 online, 0 offline, -1 unknown: an unknown answer must not raise the
// no-network dialog.
int systemConnectivity()
{
    switch (platform::online::connected_to_internet()) {
    case platform::online::state::online:
        return 1;
    case platform::online::state::offline:
        return 0;
    case platform::online::state::unknown:
        break;
    }
    return -1;
}

} // namespace

// Made by the constructor: the result dialog and the hookups that need no
// set-up of the sub-areas.
void ULKMainDialog::createGameParts()
{
    resultDialog = new GameResultDlg(this);
    Toast::setMainWindow(this);
    qRegisterMetaType<CurrentPlayer>("CurrentPlayer");

    danmaku::manager* barrage = danmaku::manager::instance();
    connect(barrage, &danmaku::manager::signal_roomdata_notify, this, &ULKMainDialog::slot_roomData);
    connect(barrage, &danmaku::manager::signal_clasresult_notify, this, &ULKMainDialog::slot_clawResult);

    GameStartWidget* bar = ui.startPanel;
    bar->setLoginCheck([this] { return checkLogin(); });
    connect(bar, &GameStartWidget::signal_sharebtnclicked, this, &ULKMainDialog::slot_webviewsharegold);
    connect(bar, &GameStartWidget::signal_requestRich, this, &ULKMainDialog::requestRich);
    connect(bar, &GameStartWidget::signal_rechargePrompt, this, &ULKMainDialog::rechargePrompt);

    connect(this, &ULKMovableDialog::signalMainWindowMove, resultDialog, &GameResultDlg::positionChange);
    connect(this, &ULKMovableDialog::signalMainWindowMove, this, &ULKMainDialog::placeCountdown);
    connect(resultDialog, &GameResultDlg::signals_gameresultprocess, this, &ULKMainDialog::slot_gameresultprocess);
    connect(resultDialog, &GameResultDlg::signal_requestRich, this, &ULKMainDialog::requestRich);
    connect(resultDialog, &GameResultDlg::signal_rechargePrompt, this, &ULKMainDialog::rechargePrompt);
    connect(ui.cameraVisualstackedWidget, &QStackedWidget::currentChanged, this, &ULKMainDialog::hookPadToCamera);
}

// Set-up steps: the connectivity check and the game-control hookups.
void ULKMainDialog::initGame()
{
    networkTimer = new QTimer(this);
    connect(networkTimer, &QTimer::timeout, this, &ULKMainDialog::noworkShowDlg);
    networkTimer->start(5000);

    connect(resultDialog, &GameResultDlg::signals_sharebtnclicked, this, [this](bool result, QString orderId) {
        openWebDialog();
        if (webDialog)
            webDialog->show_game_result(result, orderId);
    });
    game* g = game::instance();
    connect(g, &game::signal_game_begun, this, &ULKMainDialog::slot_gameBegun);
    connect(g, &game::signal_game_ended, this, &ULKMainDialog::slot_gameEnded);
    connect(g, &game::signal_game_result, this, &ULKMainDialog::slot_gameResult);
}

void ULKMainDialog::hookPadToKeys()
{
    ui.operationPanel->setKeyFilter(keyFilter);
    hookPadToCamera();
}

// The steering follows the camera shown, whoever switched it (the camera
// key, or a new room starting on its main camera).
void ULKMainDialog::hookPadToCamera()
{
    if (ui.cameraVisualstackedWidget->currentIndex() == 0)
        ui.operationPanel->hookMainCamera();
    else
        ui.operationPanel->hookSideCamera();
}

void ULKMainDialog::switchCamera()
{
    sound::playSwitch();
    QStackedWidget* stack = ui.cameraVisualstackedWidget;
    stack->setCurrentIndex(stack->currentIndex() == 0 ? 1 : 0);
}

// A start on its way counts: its reply may still begin a game here.
bool ULKMainDialog::gameUnderWay() const
{
    return operating || game::instance()->state() == game::start_sent;
}

// The window's side of a game that is over, however it ended (result,
// release on a room change or log-out): the keys are the widgets' again,
// the pad and the countdown go, the start bar comes back.
void ULKMainDialog::closeGameView()
{
    operating = false;
    if (keyFilter)
        keyFilter->disable();
    ui.operationPanel->stopTimer();
    ui.operationPanel->setButtonsEnabled(false);
    if (countdown) {
        countdown->closeCountdown();
        countdown = nullptr;
    }
    ui.operationPanel->hide();
    ui.startPanel->refreshPrice();
    ui.startPanel->show();
}

// Room change while playing: asks first; false keeps the old room.
bool ULKMainDialog::leaveRunningGame()
{
    if (!gameUnderWay())
        return true;
    if (!ConfirmDlg::question(this, QStringLiteral("当前正在游戏中，是否直接结束游戏？"),
                              QStringLiteral("confirmTitle.png"), QStringLiteral("确认"), QStringLiteral("取消"))) {
        if (currentRoom.isValid() && ui.machineTableView->selectionModel())
            ui.machineTableView->selectionModel()->setCurrentIndex(currentRoom, QItemSelectionModel::SelectCurrent);
        return false;
    }
    game::instance()->release();
    closeGameView();
    return true;
}

void ULKMainDialog::gameRoomSelected(int id, int price)
{
    ui.startPanel->setRoom(id, price);
    ui.startPanel->refreshPrice();
    ui.startPanel->show();
    ui.operationPanel->hide();
    resultDialog->setRoomId(id);
}

void ULKMainDialog::slot_gameBegun()
{
    operating = true;
    requestRich();
    const web::korrin::model::user& me = api::current_user::get();
    player.uid = me.uid;
    player.portrait = QString::fromStdString(me.portrait);
    player.nickname = QString::fromStdString(me.nickname());
    updatePlayerView(player);
    ui.startPanel->hide();
    ui.operationPanel->show();
    ui.operationPanel->setButtonsEnabled(true);
    if (countdown)
        countdown->closeCountdown();
    // The video library draws straight into the camera pages' windows, so
    // anything over the video lives in a window of its own above them,
    // kept in place when the main window moves.
    countdown = new CountDownWgt(this, countdownSecondMs);
    countdown->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    placeCountdown();
    countdown->show();
    connect(countdown, &CountDownWgt::signal_countdown_over, this, &ULKMainDialog::slot_countdownHidden);
}

void ULKMainDialog::placeCountdown()
{
    if (!countdown)
        return;
    const QPoint video = ui.cameraVisualstackedWidget->mapToGlobal(QPoint(0, 0));
    countdown->setGeometry(video.x() + 338, video.y() + 59, 38, 38);
}

void ULKMainDialog::slot_countdownHidden()
{
    game::instance()->play_end(nullptr, true);
}

void ULKMainDialog::slot_gameEnded()
{
    ui.operationPanel->setButtonsEnabled(false);
    if (countdown)
        countdown->stop();
}

void ULKMainDialog::slot_gameResult(bool success, int timeCost, int awardFishball, QString orderId)
{
    closeGameView();
    if (success && currentRoom.isValid())
        requestToyInformation(roomModel->roomId(currentRoom), roomModel->toyId(currentRoom));
    // Last: the player's view runs a modal loop of its own.
    resultDialog->showPlayerResult(success, timeCost, awardFishball, orderId);
}

void ULKMainDialog::slot_gameresultprocess()
{
    if (api::current_user::get().uid != player.uid)
        return;
    ui.playerNameLabel->clear();
    ui.playerbutton->setCursor(Qt::ArrowCursor);
    showDefaultPlayerPortrait();
    player.uid = 0;
    player.portrait.clear();
    player.nickname.clear();
}

void ULKMainDialog::slot_clawResult(bool result, int uid)
{
    if (result && currentRoom.isValid())
        requestToyInformation(roomModel->roomId(currentRoom), roomModel->toyId(currentRoom));
    resultDialog->showOnlookerResult(result, uid);
}

void ULKMainDialog::slot_roomData(int roomid, int uid, QString nickname, QString portrait, int state)
{
    if (state >= 3 && state <= 6) {
        player.uid = uid;
        player.nickname = nickname;
        player.portrait = portrait;
        updatePlayerView(player);
    } else {
        player.uid = 0;
        player.nickname.clear();
        player.portrait.clear();
        updatePlayerView(player);
    }
    if (roomid == roomId && uid != api::current_user::get().uid)
        ui.startPanel->setMachineFree(state == 2);
}

void ULKMainDialog::onPlayException(uint errorCode, QByteArray messageInfo)
{
    if (messageInfo == "UE001") {
        auto* yingshi = util::config::yingshi::instance();
        yingshi->refresh_token(true);
        OpenNetStream::instance()->SetAccessToken(yingshi->token);
        return;
    }
    qDebug().noquote() << QStringLiteral("播放异常:") + playExceptionText(messageInfo) + "(" +
                              QString::fromUtf8(messageInfo) + ":" + QString::number(errorCode) + ")";
}

void ULKMainDialog::onPlayReconnectException(uint errorCode, QByteArray messageInfo)
{
    Q_UNUSED(messageInfo);
    qDebug().noquote() << "ULKMainDialog::onPlayReconnectException errorCode = " + QString::number(errorCode);
}

void ULKMainDialog::noworkShowDlg()
{
    if (isMinimized())
        return;
    const int online = connectivity ? connectivity() : systemConnectivity();
    if (online != 0)
        return;
    if (networkTimer)
        networkTimer->stop();
    noNetworkDialog()->setWindowModality(Qt::WindowModal);
    noNetworkDialog()->show();
}

NoNetworkDlg* ULKMainDialog::noNetworkDialog()
{
    if (!noNetworkDlg)
        noNetworkDlg = new NoNetworkDlg(this);
    return noNetworkDlg;
}

// The replay of a catch, in the system browser. The order id comes from
// the service: it goes into the address as an encoded query value only.
void ULKMainDialog::slotPlayRecord(QString orderId, int playerUid)
{
    qDebug() << "orderId:" << orderId; // quoted: control characters come out escaped
    QUrl url(web::ui::page_address(QStringLiteral("/pc/www/index.html")));
    QUrlQuery query;
    query.addQueryItem("uid", QString::number(api::current_user::get().uid));
    query.addQueryItem("rid", QString::number(roomId));
    query.addQueryItem("orderId", QString::fromUtf8(QUrl::toPercentEncoding(orderId)));
    query.addQueryItem("playerUid", QString::number(playerUid));
    query.addQueryItem("type", "3");
    url.setQuery(query.query(QUrl::FullyEncoded) + "&" + QString::number(QDateTime::currentSecsSinceEpoch()),
                 QUrl::StrictMode);
    if (urlOpener)
        urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}
