#pragma once
// The one main window: the room list, the selected machine with its two
// camera streams, the prize and play-record tabs.
#include "CountDownWgt.h"
#include "CurrentPlayer.h"
#include "DataType.h"
#include "MainWindowForm.h"
#include "api/model/records.h"
#include "foundation/coalesced.h"
#include "windows/Catcher.h"
#include "windows/RecordData.h"
#include "windows/OnlineRoomSpectator.h"
#include "windows/ULKMovableDialog.h"
#include "windows/web/dlg.h"

#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace platform::hotkey {
class global_key;
}
class BackgroundMusic;
class SettingDialog;

class BannerWidget;
class CatcherDataModel;
class DanmuView;
class DowngiftDialog;
class CaptureDataModel;
class CaptureDataModelDelegate;
class CatcherModelDelegate;
class EventFilter;
class GameResultDlg;
class NoNetworkDlg;
class QListView;
class QListWidgetItem;
class QNetworkAccessManager;
class QNetworkReply;
class QSystemTrayIcon;
class SystemMsgDlg;
class ToyInformationDataModel;
class ToyInformationModelDelegate;

Q_DECLARE_METATYPE(web::korrin::model::wawa)

class ULKMainDialog : public ULKMovableDialog
{
    Q_OBJECT
public:
    static ULKMainDialog* instance();

    // Bounds against a service that sends too much: room pages walked in a
    // row, and picture rows (prize pictures, play records) per list.
    static constexpr int kMaxRoomPages = 50;
    static constexpr int kMaxPicturesPerList = 50;
    // Card pictures of the first page fetched while the window is built.
    static constexpr int kEarlyCardPictures = 20;
    explicit ULKMainDialog(QWidget* parent = nullptr);
    ~ULKMainDialog() override;

    void initSubAreas();
    void placeOverlay();

    // The video library's session callback (runs on the library's thread).
    static void messageHandler(const char* sessionId, unsigned msgType, unsigned errorCode, const char* info,
                               void* user);

    bool checkLogin();

    // Web pages, log-in chain, balance, tasks and messages (ULKMainDialog_login.cpp).
    void openWebDialog();
    void showLoginPage();
    void showRechargePage();
    void openPage(int kind);
    void rechargePrompt(bool keepPlace);
    void requestUserInfo();
    void loadUserPortrait();
    void requestRich();
    void requestRichOnce();
    void scheduleRichRefresh();
    void requestSignIn();
    void requestTaskList();
    void initNim();
    void requestImToken();
    void imLogout();
    static bool imLoggedIn();
    web::ui::dlg* webPage() const { return webDialog; }
    // Made on first use (signing in, a message, the button), not with the
    // window: building it would hold up the window's first frame.
    SystemMsgDlg* systemMessageWindow();
    QLabel* messageTips() const { return messageBadge; }
    QLabel* taskTips() const { return missionBadge; }
    QTimer* taskListTimer() const { return taskTimer; }

    // The game road (ULKMainDialog_game.cpp).
    void setKeyFilter(EventFilter* filter) { keyFilter = filter; }
    EventFilter* keyboardFilter() const { return keyFilter; }
    void hookPadToKeys();
    void switchCamera();
    void hookPadToCamera();
    GameResultDlg* gameResultDialog() const { return resultDialog; }
    CountDownWgt* countdownWidget() const { return countdown; }
    bool isOperating() const { return operating; }
    // Where pages for the system browser go; tests replace it.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener = std::move(opener); }
    QTimer* networkCheckTimer() const { return networkTimer; }
    // Made on first use: the window starts without them (each costs its
    // pictures and style at the window's first show).
    NoNetworkDlg* noNetworkDialog();
    // Test seams: the connectivity probe (1 online, 0 offline, -1 unknown)
    // and the length of one countdown second.
    void setConnectivityProbe(std::function<int()> probe) { connectivity = std::move(probe); }
    void setCountdownSecond(int ms) { countdownSecondMs = ms; }

    // Room list and selection.
    void requestRoomList(int page);
    // Transfer thread; `side` as Catcher::imageSide() gave it on the GUI thread.
    static void fetchCardPicturesEarly(const std::tuple<bool, int, std::string>& reply, int side);
    void refreshRoomsTick();
    void joinBarrageRoom(int roomId);
    void selectRoom(const QModelIndex& clicked);
    // The card of a room in the machine list; invalid for a room not listed.
    QModelIndex roomIndexOf(int roomId) const;
    Q_INVOKABLE void reselectCurrentRoom();
    void selectFirstRoomIfNone();
    void startRealPlay(const QString& masterSerial, int masterChannel, const QString& slaveSerial, int slaveChannel);
    void requestRoomInfo(int roomId);
    void requestToyInformation(int roomId, int toyId);
    void requestImage(DataType type, int index, const QString& url);

    // Picture slots and title bar helpers.
    static void setElidedText(const QString& text, QLabel* label);
    void resetPlayerView();
    void showDefaultPlayerPortrait();
    void showLoggedOut(bool loggedIn);
    void createBadges();

    // For tests and the later parts of the window.
    MainWindowForm& form() { return ui; }
    CatcherDataModel* catcherModel() const { return roomModel; }
    ToyInformationDataModel* toyInformationModel() const { return toyModel; }
    CaptureDataModel* recordModel() const { return captureModel; }
    QListView* recordView() const { return captureView; }
    QModelIndex currentRoomIndex() const { return currentRoom; }
    int currentRoomId() const { return roomId; }
    QString startupSession() const { return videoSession; }
    QStringList videoSessions() const { return playSessions; }
    QList<unsigned long long> pendingImages() const { return pendingImageIds; }
    CurrentPlayer currentPlayer() const { return player; }
    QImage currentPlayerImage() const { return playerImage; }
    QTimer* roomRefreshTimer() const { return roomTimer; }
    // Whether this window runs the updater on its worker thread.
    bool updaterStarted() const { return updaterRunning; }
    // Start-up: the video library (with its token request), the updater and
    // entering the first room wait for the window's first paint instead of
    // holding it up. Set before the window is made; off, all is set up at once.
    static void setSetUpAfterFirstPaint(bool on);
    static bool setsUpAfterFirstPaint();
    bool videoLibraryReady() const { return videoReady; }
    // The room parts (ULKMainDialog_room.cpp).
    DanmuView* danmuOverlay() const { return overlay; }
    BannerWidget* bannerWidget() const { return banner; }
    DowngiftDialog* downloadGiftDialog() const { return giftDialog; }
    bool downloadGiftOpen() const { return giftDialogOpen; }

    // Window behaviour, tray, boss key and background music.
    void setMusic(bool on);
    void setBossKey(bool on);
    void onBossKey();
    void playRoomMusic();
    bool isMusicOn() const { return musicOn; }
    bool bossKeyGrabbed() const;
    QSystemTrayIcon* trayIcon() const { return tray; }
    SettingDialog* settings();
    OnlineRoomSpectator* spectators() const { return spectatorPanel; }
    // Test seams: the music player, and whether the desktop shows a tray.
    void setMusicPlayer(std::unique_ptr<BackgroundMusic> player);
    void setTrayAvailable(bool available) { trayAvailable = available; }

signals:
    void insPlayException(uint errorCode, QByteArray messageInfo);
    void insPlayReconnectException(uint errorCode, QByteArray messageInfo);
    void insPlayStart();
    void insPlayStop();
    void signalUpdateRecordList(QList<RecordData> list);
    void signalDataList(QList<QPair<Catcher, QString>> list, int page);
    void signalToyInformationData(web::korrin::model::wawa wawa);
    void signalImage(DataType type, int index, QImage bytes, QString imgId);
    void signalSelectRoomChange(int roomId);
    void signalChangeCamera();
    void signalsRequestImgFromSpecator(DataType type, int index, QString portrait);
    void signal_addMsgTips(int count);
    void signal_addTaskTips(int count);
    void signalIsGetUserInfoSuccess(bool ok);
    void signalUpdateSpectator(int count);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

public slots:
    void slotDataList(QList<QPair<Catcher, QString>> list, int page);
    void soltToyInformationData(web::korrin::model::wawa wawa);
    void slotImage(DataType type, int index, QImage img, QString imgId);
    void slotUpdateRecordList(QList<RecordData> list);
    void updatePlayerView(const CurrentPlayer& current);
    void setUserPortrait(QImage img);
    void on_settingPushButton_clicked();
    // Viewers of the room and their cards (ULKMainDialog_viewers.cpp).
    void showChangedItem(QListWidgetItem* item);
    void slotUserCardShow(SpectatorInfo info);
    // Room life (ULKMainDialog_room.cpp): comments and the gift popup.
    void createDanmu(QString msg);
    void on_downloadAppPushButton_clicked();
    // The update hand-over (ULKMainDialog_update.cpp).
    bool isStartUpdateProcess();
    void onInstallationProcess(int level, QString appName, int versionCode);

    void slot_login_success();
    void slot_rich_changed();
    void slot_logout();
    void slotPlayRecord(QString orderId, int playerUid);
    void onUserInfoResult(bool ok);
    void onTaskListReply(QNetworkReply* reply);
    void showMessageTips(int count);
    void showTaskTips(int count);
    void on_myCapturePushButton_clicked();
    void on_manageToyPushButton_clicked();
    void on_missionPushButton_clicked();
    void on_inviteCodePushButton_clicked();
    void on_marketPushButton_clicked();
    void on_messagePushButton_clicked();
    void on_servicePushButton_clicked();
    void on_loginBtn_clicked();
    void on_centerPushButton_clicked();
    void slot_webviewsharegold();
    void slot_webviewletter();
    void slot_webdlgRecharge_clicked();
    void slot_webdlgOthersSpoils_clicked(int uid, QString nickname);

    void slot_gameBegun();
    void slot_gameEnded();
    void slot_countdownHidden();
    void slot_gameResult(bool success, int timeCost, int awardFishball, QString orderId);
    void slot_gameresultprocess();
    void slot_clawResult(bool result, int uid);
    void slot_roomData(int roomid, int uid, QString nickname, QString portrait, int state);
    void onPlayException(uint errorCode, QByteArray messageInfo);
    void onPlayReconnectException(uint errorCode, QByteArray messageInfo);
    void noworkShowDlg();

private:
    // Everything that shows a signed-in user goes: the user record, IM, the
    // message list, the title bar and the badges.
    void showSignedOut();
    void initVideoSdk();
    void initVideoLibrary();
    void initRoomList();
    void initSpectatorStrip();
    void initTabs();
    void loginBarrage();
    void initMusicAndBossKey();
    void initSpectators();
    void initTray();
    void initBossKey();
    void makeGiftDialog();
    void onCloseButton();
    QRect changeCameraRect() const;
    void initWebButtons();
    void initLogin();
    void initTaskTimer();
    void initRoomDialogs();
    void initOverlay();
    void initNetworkCheck();
    void initBanner();
    void showRich(const web::korrin::model::rich& rich);
    void onRoomList(bool ok, const web::korrin::model::list<web::korrin::model::room>& rooms, int page);
    void onRoomInfo(bool ok, const web::korrin::model::room_info& info);
    void createGameParts();
    void initGame();
    bool leaveRunningGame();
    bool gameUnderWay() const;
    void closeGameView();
    void gameRoomSelected(int id, int price);
    void placeCountdown();
    void initUpdater();
    void startUpdater();
    void stopUpdater();
    void offerUpdate(int level, const QString& appName, int versionCode);

    MainWindowForm ui;
    CatcherDataModel* roomModel = nullptr;
    ToyInformationDataModel* toyModel = nullptr;
    CaptureDataModel* captureModel = nullptr;
    CatcherModelDelegate* roomDelegate = nullptr;
    ToyInformationModelDelegate* toyDelegate = nullptr;
    CaptureDataModelDelegate* captureDelegate = nullptr;
    QListView* toyView = nullptr;
    QListView* captureView = nullptr;
    Qt::WindowFlags initialFlags;
    QString videoSession;
    bool musicOn = true;
    QList<unsigned long long> pendingImageIds;
    // The latest prize request: a reply to an earlier one (a room left while
    // it was on the way) is not shown.
    unsigned prizeRequest = 0;
    QModelIndex currentRoom;
    // Entering the first room (video, music, its requests) waits for the
    // window's first picture.
    bool firstPaintDone = true;
    QImage playerImage;
    CurrentPlayer player;
    QThread workerThread;
    int roomId = 0;
    bool operating = false;
    QLabel* messageBadge = nullptr;
    QLabel* missionBadge = nullptr;
    QTimer* roomTimer = nullptr;
    QStringList playSessions;
    QSystemTrayIcon* tray = nullptr;
    QMap<int, int> roomIndexById;
    bool userPortraitLoaded = false;
    // Room-list, room-info and card-picture requests still on the way; the
    // destructor cancels them so no reply reaches a deleted window.
    QSet<unsigned long long> inFlightIds;
    // Room ids met since the last page 1: a page with none new ends the walk.
    QSet<int> walkRoomIds;
    // The page last asked for: only its reply may ask for the next one, so
    // a refresh supersedes a walk still under way.
    int walkPage = 0;
    bool cameraPressed = false;
    OnlineRoomSpectator* spectatorPanel = nullptr;
    bool trayAvailable = false;
    SettingDialog* settingsDialog = nullptr;
    std::unique_ptr<BackgroundMusic> music;
    std::unique_ptr<platform::hotkey::global_key> bossKey;
    QPointer<web::ui::dlg> webDialog;
    SystemMsgDlg* systemMessages = nullptr;
    QNetworkAccessManager* taskNetwork = nullptr;
    QTimer* taskTimer = nullptr;
    // Balance and task list: one request of each on its way, whoever asks
    // (a page may ask in a loop); calls meanwhile get one more after it.
    bool sendRich();
    bool sendTaskList();
    void readTaskList(QNetworkReply* reply);
    util::coalesced richRequests{[this] { return sendRich(); }};
    util::coalesced taskRequests{[this] { return sendTaskList(); }};
    QNetworkReply* taskReply = nullptr; // the task list on its way; compared only
    // The once-more ask after an unchanged balance; a burst of unchanged
    // answers shares it.
    QTimer* richRetry = nullptr;
    GameResultDlg* resultDialog = nullptr;
    QPointer<CountDownWgt> countdown;
    EventFilter* keyFilter = nullptr;
    std::function<void(const QUrl&)> urlOpener;
    QPointer<QTimer> networkTimer;
    NoNetworkDlg* noNetworkDlg = nullptr;
    std::function<int()> connectivity;
    int countdownSecondMs = 1000;
    bool updaterRunning = false;
    bool videoReady = false;
    DanmuView* overlay = nullptr;
    QLabel* shade = nullptr;
    DowngiftDialog* giftDialog = nullptr;
    bool giftDialogOpen = false;
    BannerWidget* banner = nullptr;
};
