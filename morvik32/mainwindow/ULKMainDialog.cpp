/*
 * The main window. The constructor builds the models, delegates and form; initSubAreas wires the
 * room list, spectators, tabs and video library, and defers the slow parts until after the first
 * paint when setSetUpAfterFirstPaint(true) was called. Room list pages arrive from the service and
 * become Catcher cards. They are stored two per row in roomModel and indexed by room id in
 * roomIndexById. Pictures come from ImageCache or the image loader and reach slotImage through
 * signalImage. Selecting a room starts both camera streams and requests the prize, the records and
 * the room state. Each network callback holds a QPointer to the window, and the destructor cancels
 * the ids still outstanding.
 */
#include "ULKMainDialog.h"

#include "BackgroundMusic.h"
#include "FirstPaint.h"
#include "platform/hotkey.h"
#include "windows/SettingDialog.h"

#include "api/current_user.h"
#include "api/image.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/config.h"
#include "foundation/session.h"
#include "live/danmaku/login_info.h"
#include "live/danmaku/manager.h"
#include "live/video/open_net_stream.h"
#include "windows/BackdropPicture.h"
#include "windows/CaptureDataModel.h"
#include "windows/CaptureDataModelDelegate.h"
#include "windows/CatcherDataModel.h"
#include "windows/CatcherModelDelegate.h"
#include "windows/ImageCache.h"
#include "windows/FontLabel.h"
#include "windows/PlainText.h"
#include "windows/MaskImage.h"
#include "windows/RoundedShape.h"
#include "windows/ToyInformationDataModel.h"
#include "windows/ToyInformationModelDelegate.h"

#include <QDebug>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>

#include <chrono>

namespace api = web::korrin::api;
namespace model = web::korrin::model;
namespace request = web::korrin::api::qt::detail;

namespace {
// The timeout for every request and picture load this window starts.
constexpr std::chrono::milliseconds kTimeout{10000};
// Read by initSubAreas and initVideoSdk, so it must be set before initSubAreas runs.
bool g_setUpAfterFirstPaint = false;
}

void ULKMainDialog::setSetUpAfterFirstPaint(bool on) { g_setUpAfterFirstPaint = on; }
bool ULKMainDialog::setsUpAfterFirstPaint() { return g_setUpAfterFirstPaint; }

ULKMainDialog* ULKMainDialog::instance()
{
    // Made on the first call, with no parent.
    static ULKMainDialog* window = new ULKMainDialog(nullptr);
    return window;
}

ULKMainDialog::ULKMainDialog(QWidget* parent) : ULKMovableDialog(parent)
{
    roomModel = new CatcherDataModel(this);
    toyModel = new ToyInformationDataModel(this);
    captureModel = new CaptureDataModel(this);
    roomDelegate = new CatcherModelDelegate(this);
    toyDelegate = new ToyInformationModelDelegate(this);
    captureDelegate = new CaptureDataModelDelegate(this);
    spectatorPanel = new OnlineRoomSpectator(this);
    // It only keeps the viewers; the strip it fills is the form's.
    spectatorPanel->hide();

    // The flags from before the frameless ones replace them.
    initialFlags = windowFlags();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // Modal as a dialog to the desktop, but blocking no window of this
    // program: an application-modal window would also block the tray
    // icon's own window, which then takes no click.
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_NativeWindow);

    ui.setupUi(this);
    ui.inviteCodePushButton->hide();

    // Taken after setupUi has given the window its size; the corners are rounded with radius 15.
    setMask(roundedShape(size(), 15));

    // These are the types that travel through this window's signals, such as DataType in
    // signalImage and the card list in signalDataList. Registering them lets those signals be
    // queued between threads.
    qRegisterMetaType<DataType>("DataType");
    qRegisterMetaType<QList<QPair<Catcher, QString>>>("QList<QPair<Catcher,QString> >");
    qRegisterMetaType<model::wawa>("web::korrin::model::wawa");
    qRegisterMetaType<QList<RecordData>>("QList<RecordData>");
    qRegisterMetaType<CurrentPlayer>("CurrentPlayer");

    connect(ui.minimizeButton, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(ui.closeButton, &QPushButton::clicked, this, &ULKMainDialog::onCloseButton);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    initWebButtons();
    createGameParts();
    initUpdater();
    initRoomDialogs();
}

ULKMainDialog::~ULKMainDialog()
{
    // Replies still on the way find nobody: their callbacks hold this window.
    // (The picture cancel also drops a picture being decoded.)
    for (unsigned long long id : qAsConst(inFlightIds))
        web::korrin::image::cancel(id);
    // Prize and record picture loads that no later requestToyInformation has cancelled.
    for (unsigned long long id : qAsConst(pendingImageIds))
        web::korrin::image::cancel(id);
    // Card pictures fetched early by fetchCardPicturesEarly and never taken are dropped.
    web::korrin::image::drop_early();
    OpenNetStream* video = OpenNetStream::instance();
    // Every session the library may still call back for is stopped and
    // freed before the library shuts down and this window goes away.
    for (const QString& session : playSessions) {
        video->StopRealPlayEx(session);
        video->FreeSession(session);
    }
    playSessions.clear();
    // videoReady is set only by initVideoLibrary. Without it neither the library nor its session
    // exists to be freed.
    if (videoReady) { // not yet when the window goes before its first paint
        video->FreeSession(videoSession);
        video->FiniLib();
    }
    stopUpdater();
    // The worker thread is stopped and joined before the members it could use are destroyed.
    workerThread.quit();
    workerThread.wait();
}

void ULKMainDialog::initSubAreas()
{
    // With deferred setup, slotDataList does not pick a room before the first paint. Once painted,
    // the first card is selected and the current one marked again.
    if (g_setUpAfterFirstPaint) {
        firstPaintDone = false;
        morvik::startup::afterFirstPaint(this, [this] {
            firstPaintDone = true;
            selectFirstRoomIfNone();
            reselectCurrentRoom();
        });
    }
    // The hand cursor over every button.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->installEventFilter(this);
    util::config::settings();
    initVideoSdk();
    initRoomList();
    initSpectatorStrip();
    // It shares its place with the start panel, which shows first.
    ui.operationPanel->hide();
    initTabs();
    initOverlay();
    initLogin();
    initGame();
    initMusicAndBossKey();
    initNetworkCheck();
    // The bullet-comment library brings libcurl and its tree with it.
    if (g_setUpAfterFirstPaint)
        morvik::startup::afterFirstPaint(this, [this] { loginBarrage(); });
    else
        loginBarrage();
    // The tray icon docks through a round of X requests with the tray.
    if (g_setUpAfterFirstPaint)
        morvik::startup::afterFirstPaint(this, [this] { initTray(); });
    else
        initTray();
    initTaskTimer();
    initBanner();
}

void ULKMainDialog::initVideoSdk()
{
    // The library draws the video into the pages itself.
    ui.cameraVisualstackedWidget->addWidget(new QWidget);
    ui.cameraVisualstackedWidget->addWidget(new QWidget);
    // Qt stops repainting the stack, so it does not paint over what the library draws there.
    ui.cameraVisualstackedWidget->setUpdatesEnabled(false);
    // The library draws into native windows. They are made by the first
    // stream (startRealPlay): making one turns its siblings and parents
    // native too, some twenty X windows the first picture does without.
    connect(this, &ULKMainDialog::insPlayException, this, &ULKMainDialog::onPlayException);
    connect(this, &ULKMainDialog::insPlayReconnectException, this, &ULKMainDialog::onPlayReconnectException);
    connect(this, &ULKMainDialog::signalChangeCamera, this, &ULKMainDialog::switchCamera);
    connect(this, &ULKMainDialog::insPlayStart, ui.defaultLabel, &QLabel::hide);
    // Hidden under the video until the next room sets it again: the cover's
    // pixels need not be kept meanwhile.
    connect(this, &ULKMainDialog::insPlayStart, ui.defaultLabel, &QLabel::clear);
    // Loading the library and asking for its token (a request the window
    // waits for) show nothing: after the first paint, or before the first
    // stream if that comes sooner.
    if (g_setUpAfterFirstPaint)
        morvik::startup::afterFirstPaint(this, [this] { initVideoLibrary(); });
    else
        initVideoLibrary();
}

void ULKMainDialog::initVideoLibrary()
{
    // Whichever comes first, the post-paint call or startRealPlay, does the work; the flag is set
    // before it, so every later call returns at once.
    if (videoReady)
        return;
    videoReady = true;
    auto* yingshi = util::config::yingshi::instance();
    yingshi->refresh_token(false);
    OpenNetStream* video = OpenNetStream::instance();
    video->InitLib(yingshi->authAddress, yingshi->platformAddress, yingshi->appKey);
    // A session kept for the window's lifetime that reports to messageHandler, with this window as
    // the user pointer. The destructor frees it.
    videoSession = video->AllocSessionEx(&ULKMainDialog::messageHandler, this);
    video->SetAccessToken(yingshi->token);
}

void ULKMainDialog::initRoomList()
{
    ui.machineViewWidget->setStyleSheet("#machineViewWidget{background:transparent;}");
    BackdropPicture::attach(ui.machineViewWidget, QStringLiteral(":/catcherlistview/images/catcherlistview/viewBG.png"));
    QTableView* view = ui.machineTableView;
    view->setStyleSheet("background:transparent;border:none;");
    view->verticalScrollBar()->setStyleSheet(mainwindow_styles::kMachineScrollBar);
    view->setModel(roomModel);
    view->setItemDelegate(roomDelegate);
    // Fixed 162 by 164 cells. roomIndexOf lays out two cards per row.
    view->horizontalHeader()->setDefaultSectionSize(162);
    view->verticalHeader()->setDefaultSectionSize(164);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setFocusPolicy(Qt::NoFocus);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->verticalScrollBar()->installEventFilter(this);
    view->installEventFilter(this);
    connect(view, &QTableView::clicked, this, &ULKMainDialog::selectRoom);
    connect(this, &ULKMainDialog::signalDataList, this, &ULKMainDialog::slotDataList);
    connect(this, &ULKMainDialog::signalImage, this, &ULKMainDialog::slotImage);
    // Page 1 now, then page 1 again every 15 s through refreshRoomsTick.
    requestRoomList(1);
    roomTimer = new QTimer(this);
    connect(roomTimer, &QTimer::timeout, this, &ULKMainDialog::refreshRoomsTick);
    roomTimer->start(15000);
}

void ULKMainDialog::initSpectatorStrip()
{
    QListWidget* list = ui.speciconlistwidget;
    list->setIconSize(QSize(27, 27));
    list->setFocusPolicy(Qt::NoFocus);
    list->setSpacing(5);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setFlow(QListView::LeftToRight);
    list->installEventFilter(this);
    list->verticalScrollBar()->hide();
    list->horizontalScrollBar()->hide();
    list->horizontalScrollBar()->setStyleSheet(mainwindow_styles::kSpectatorScrollBar);
    // The placeholder name and the default portrait show until a room reports a player.
    resetPlayerView();
    showDefaultPlayerPortrait();
    initSpectators();
}

void ULKMainDialog::initTabs()
{
    ui.informationTabWidget->setStyleSheet(mainwindow_styles::kInformationTabs);
    // The pages are sized before makeList, which makes each list view exactly its page's size.
    ui.informationTab->resize(270, 521);
    ui.captureHistoryTab->resize(270, 521);
    auto makeList = [this](QWidget* page, QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
        auto* view = new QListView(page);
        view->setModel(model);
        view->setItemDelegate(delegate);
        view->resize(page->size());
        view->setFocusPolicy(Qt::NoFocus);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setStyleSheet("QListView{border:0px;}");
        view->verticalScrollBar()->installEventFilter(this);
        view->verticalScrollBar()->setStyleSheet(mainwindow_styles::kTabListScrollBars);
        view->horizontalScrollBar()->setStyleSheet(mainwindow_styles::kTabListScrollBars);
        return view;
    };
    toyView = makeList(ui.informationTab, toyModel, toyDelegate);
    captureView = makeList(ui.captureHistoryTab, captureModel, captureDelegate);
    ui.informationTabWidget->setCurrentIndex(0);
    connect(this, &ULKMainDialog::signalToyInformationData, this, &ULKMainDialog::soltToyInformationData);
    connect(this, &ULKMainDialog::signalUpdateRecordList, this, &ULKMainDialog::slotUpdateRecordList);
    // Queued, so slotPlayRecord runs on a later pass of the event loop and not inside the
    // delegate's own handling.
    connect(captureDelegate, &CaptureDataModelDelegate::signalPlayRecord, this, &ULKMainDialog::slotPlayRecord,
            Qt::QueuedConnection);
}

void ULKMainDialog::loginBarrage()
{
    danmaku::manager* barrage = danmaku::manager::instance();
    // If the bullet-comment library does not start, there is no login and no error shown.
    if (!barrage->init())
        return;
    danmaku::login_info info;
    const int uid = api::current_user::get().uid;
    // With no signed-in user (uid 0 or less) the login is sent with uid -1.
    info.uid = uid > 0 ? uid : -1;
    info.credential1 = util::session::instance().sid();
    // Both credentials carry the same session id.
    info.credential2 = info.credential1;
    barrage->login(info);
}

void ULKMainDialog::messageHandler(const char* sessionId, unsigned msgType, unsigned errorCode, const char* info,
                                   void* user)
{
    qDebug() << 965 << "ULKMainDialog::messageHandler" << (sessionId ? sessionId : "") << msgType << errorCode
             << (info ? info : "");
    auto* window = static_cast<ULKMainDialog*>(user);
    // The pointer is the one given to AllocSessionEx. Types 0, 2, 3 and 4 become signals; 1 and
    // anything from 5 up are only logged. A null info becomes an empty byte array. Emitting rather
    // than acting lets Qt's automatic connections carry the event to the window's thread when the
    // library calls from another.
    if (!window || msgType >= 5)
        return;
    switch (msgType) {
    case 0:
        emit window->insPlayException(errorCode, QByteArray(info ? info : ""));
        break;
    case 2:
        emit window->insPlayReconnectException(errorCode, QByteArray(info ? info : ""));
        break;
    case 3:
        emit window->insPlayStart();
        break;
    case 4:
        emit window->insPlayStop();
        break;
    default:
        break;
    }
}

bool ULKMainDialog::checkLogin()
{
    if (util::session::instance().has_sid())
        return true;
    // Without a session id the login page is shown and the caller should stop.
    showLoginPage();
    return false;
}

void ULKMainDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject the dialog and end the program; no key closes it.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
}

void ULKMainDialog::keyReleaseEvent(QKeyEvent* event)
{
    // The release of Escape is ignored too, like its press.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
}

// ---- Room list and selection ----

void ULKMainDialog::requestRoomList(int page)
{
    // Remembers the page being walked. slotDataList follows a full page only when its page number
    // matches, so a reply from an older walk goes no further.
    walkPage = page;
    web::http::options opts = api::api_transfer();
    // Only the very first page into an empty list fetches card pictures on the transfer thread,
    // before the window can take the list.
    if (page == 1 && roomModel->count() == 0)
        opts.on_worker = [side = Catcher::imageSide()](const web::http::result& reply) {
            fetchCardPicturesEarly(reply, side);
        };
    const unsigned long long id = request::manager_get<model::list<model::room>>(
        api::base() + api::path::kRoomRecommend, api::path::page_query(page),
        [self = QPointer<ULKMainDialog>(this), page](unsigned long long id,
                                                     const request::reply<model::list<model::room>>& r, void*) {
            // The window may be gone when the reply arrives; then the reply is dropped.
            if (!self)
                return;
            self->inFlightIds.remove(id);
            self->onRoomList(r.first, r.second.data, page);
        },
        nullptr, kTimeout, opts);
    inFlightIds.insert(id);
}

// Transfer thread. While the window is still being built the room list
// waits for the GUI thread; its card pictures need not: fetched now, the
// window's first frame can show them.
void ULKMainDialog::fetchCardPicturesEarly(const std::tuple<bool, int, std::string>& reply, int side)
{
    const request::reply<model::list<model::room>> rooms = request::to_response<model::list<model::room>>(reply);
    if (!rooms.first)
        return;
    int fetched = 0;
    for (const model::room& room : rooms.second.data.items()) {
        // Rooms without a prize get no card in slotDataList, so their pictures are not fetched
        // either.
        if (room.wawa.id == 0)
            continue;
        // Counts only rooms with a prize. The one after the first kEarlyCardPictures pushes the
        // count past the limit and ends the loop.
        if (++fetched > kEarlyCardPictures)
            break;
        web::korrin::image::fetch_early(room.wawa.pic,
                                        [side](const QImage& picture) { return Catcher::cardImage(picture, side); });
    }
}

void ULKMainDialog::onRoomList(bool ok, const model::list<model::room>& rooms, int page)
{
    if (!ok)
        return;
    QList<QPair<Catcher, QString>> cards;
    for (const model::room& room : rooms.items()) {
        const QString pic = QString::fromStdString(room.wawa.pic);
        Catcher card(room.id, room.wawa.id, room.state, room.wawa.coin, QString::fromStdString(room.wawa.name),
                     QString::fromStdString(room.streamMaster), QString::fromStdString(room.streamSlave),
                     QString::fromStdString(room.user.nickname), QString::fromStdString(room.user.portrait),
                     room.user.uid, pic);
        // The picture address travels beside the card so that slotDataList can request the card's
        // picture.
        cards.append(qMakePair(card, pic));
    }
    emit signalDataList(cards, page);
}

void ULKMainDialog::refreshRoomsTick()
{
    requestRoomList(1);
    // Every 15 s the selected room is announced again and its bullet-comment room rejoined.
    if (currentRoom.isValid()) {
        const int id = roomModel->roomId(currentRoom);
        emit signalSelectRoomChange(id);
        joinBarrageRoom(id);
    }
}

void ULKMainDialog::joinBarrageRoom(int id)
{
    if (id > 0)
        danmaku::manager::instance()->join_room(id);
}

void ULKMainDialog::selectRoom(const QModelIndex& clicked)
{
    const int n = roomModel->count();
    const int c = clicked.column();
    const int r = clicked.row();
    // With two cards per row, the card number is column + 2 × row. With 5 cards, row 2, column 1
    // gives 5, which is not below 5, so that empty cell is ignored.
    if (!(n > 0 && c >= 0 && r >= 0 && c + 2 * r < n))
        return;
    // Clicking the card already selected does nothing.
    if (clicked == currentRoom)
        return;
    // The question about a running game runs an event loop: a room list
    // arriving meanwhile resets the model, and the view's index then names
    // no card. The room is kept by its id and looked up after the answer.
    const int chosen = roomModel->roomId(clicked);
    // When the player does not agree to leave the running game, the current room stays.
    if (!leaveRunningGame())
        return;
    // The card may have moved or vanished while the question was open; an invalid index ends the
    // switch.
    const QModelIndex index = roomIndexOf(chosen);
    if (!index.isValid())
        return;
    playRoomMusic();
    currentRoom = index;
    // The click marked the card, but a list that arrived under the question
    // marked the old one again.
    reselectCurrentRoom();

    const QPair<QString, int> side = roomModel->slaveCamera(index);
    const QPair<QString, int> main = roomModel->masterCamera(index);
    // The master camera goes to page and the slave to page_2.
    startRealPlay(main.first, main.second, side.first, side.second);

    // The old room's doll must not stay beside this machine: should the
    // new prize not come, the panel shows none.
    toyModel->clear();
    requestToyInformation(roomModel->roomId(index), roomModel->toyId(index));

    int id = 0;
    int uid = 0;
    int price = 0;
    QString playerName, portrait, picture;
    // The id, cover picture and price are used below; the player fields are set by
    // requestRoomInfo's reply.
    roomModel->roomInfo(index, &id, &playerName, &portrait, &uid, &picture, &price);
    requestRoomInfo(id);

    // The cover shows until the new stream's insPlayStart hides it.
    ui.defaultLabel->show();
    requestImage(RoomCoverImage, 0, picture);
    ui.mainControlWidget->show();
    gameRoomSelected(id, price);

    emit signalSelectRoomChange(id);
    joinBarrageRoom(id);
    requestRich();
    // The user's own portrait is loaded once, on the first room chosen.
    if (!userPortraitLoaded)
        loadUserPortrait();
}

QModelIndex ULKMainDialog::roomIndexOf(int id) const
{
    const auto card = roomIndexById.constFind(id);
    // roomIndexById maps a room id to its card number. A number beyond the model, after a reset,
    // gives an invalid index. For example, card 5 is row 2, column 1.
    if (card == roomIndexById.constEnd() || *card < 0 || *card >= roomModel->count())
        return QModelIndex();
    return roomModel->index(*card / 2, *card % 2);
}

void ULKMainDialog::selectFirstRoomIfNone()
{
    if (currentRoom.isValid() || roomModel->count() == 0)
        return;
    const QModelIndex first = roomModel->index(0, 0);
    // Sends the click through selectRoom as if the user had made it, then records the first card
    // as current.
    emit ui.machineTableView->clicked(first);
    currentRoom = first;
}

void ULKMainDialog::reselectCurrentRoom()
{
    QTableView* view = ui.machineTableView;
    if (!currentRoom.isValid() || !view->selectionModel())
        return;
    // Selecting again would scroll the card into view; the user's scroll
    // position wins over that.
    const int top = view->verticalScrollBar()->value();
    const int left = view->horizontalScrollBar()->value();
    // SelectCurrent makes the card both current and the only selected one.
    view->selectionModel()->setCurrentIndex(currentRoom, QItemSelectionModel::SelectCurrent);
    view->verticalScrollBar()->setValue(top);
    view->horizontalScrollBar()->setValue(left);
}

void ULKMainDialog::startRealPlay(const QString& masterSerial, int masterChannel, const QString& slaveSerial,
                                  int slaveChannel)
{
    // Loads the library here if the first stream comes before the first paint.
    initVideoLibrary();
    OpenNetStream* video = OpenNetStream::instance();
    // Stopped sessions are freed too, so that none of them can call back
    // later and the list does not grow with every room.
    for (const QString& session : playSessions) {
        video->StopRealPlayEx(session);
        video->FreeSession(session);
    }
    playSessions.clear();

    // A session is kept only when StartRealPlayEx returns 0. A failed one is freed at once, so it
    // can neither call back nor be stopped later.
    auto play = [&](const QString& serial, int channel, QWidget* page) {
        const QString session = video->AllocSessionEx(&ULKMainDialog::messageHandler, this);
        // Asking for winId makes the page a native window, which the library draws into.
        if (video->StartRealPlayEx(session, static_cast<int>(page->winId()), serial, channel, QString()) == 0)
            playSessions.append(session);
        else
            video->FreeSession(session);
    };
    play(masterSerial, masterChannel, ui.page);
    play(slaveSerial, slaveChannel, ui.page_2);
    // Each new room opens on the master camera.
    if (ui.cameraVisualstackedWidget->currentIndex() != 0)
        ui.cameraVisualstackedWidget->setCurrentIndex(0);
}

void ULKMainDialog::requestRoomInfo(int id)
{
    // roomId is recorded even for an id of 0 or less, which asks the service for nothing.
    roomId = id;
    if (id <= 0)
        return;
    const unsigned long long request = request::manager_get<model::room_info>(
        api::base() + api::path::room_info(id), std::string(),
        [self = QPointer<ULKMainDialog>(this)](unsigned long long request, const request::reply<model::room_info>& r,
                                               void*) {
            if (!self)
                return;
            self->inFlightIds.remove(request);
            self->onRoomInfo(r.first, r.second.data);
        },
        nullptr, kTimeout);
    inFlightIds.insert(request);
}

void ULKMainDialog::onRoomInfo(bool ok, const model::room_info& info)
{
    if (!ok)
        return;
    // State 2 tells the start panel that the machine is free. States 3 to 6 carry a player shown
    // in the player view; any other state clears it.
    ui.startPanel->setMachineFree(info.state == 2);
    if (info.state >= 3 && info.state <= 6) {
        player.uid = info.user.uid;
        player.portrait = QString::fromStdString(info.user.portrait);
        player.nickname = QString::fromStdString(info.user.nickname);
        // The cached portrait, which may be null. updatePlayerView then requests it again in any
        // case.
        player.image = ImageCache::instance().cachedPortraitImage(player.portrait);
    } else {
        player.uid = 0;
        player.portrait.clear();
        player.nickname.clear();
    }
    updatePlayerView(player);
}

void ULKMainDialog::requestToyInformation(int id, int toyId)
{
    // Loads for the previous room's prize and record pictures are cancelled, so they cannot fill
    // rows of this room.
    for (unsigned long long pending : pendingImageIds)
        web::korrin::image::cancel(pending);
    pendingImageIds.clear();

    // Only the reply to the latest request is shown. For example, if rooms A and B are chosen
    // quickly, A's reply carries 1 while prizeRequest is already 2, and it is dropped.
    const unsigned prize = ++prizeRequest;
    auto onPrize = [this, prize](const request::reply<model::wawa>& r) {
        if (r.first && prize == prizeRequest)
            emit signalToyInformationData(r.second.data);
    };
    request::get<model::wawa>(api::base() + api::path::wawa_info(toyId), std::string(),
                              request::on_gui<model::wawa>(this, onPrize), kTimeout);
    using records = model::list<model::room_record>;
    request::get<records>(
        api::base() + api::path::room_wawa(id), std::string(),
        request::on_gui<records>(this, [this](const request::reply<records>& r) {
            if (!r.first)
                return;
            QList<RecordData> list;
            for (const model::room_record& rec : r.second.data.items()) {
                list.append(RecordData(rec.wawaId, QString::fromStdString(rec.user.nickname), rec.user.uid,
                                       QString::fromStdString(rec.dateline),
                                       QString::fromStdString(rec.video.machineStream), rec.video.duration,
                                       QString::fromStdString(rec.user.portrait),
                                       QString::fromStdString(rec.orderId)));
            }
            emit signalUpdateRecordList(list);
        }),
        kTimeout);
}

void ULKMainDialog::soltToyInformationData(model::wawa wawa)
{
    // The first row holds the prize's details. One picture row follows per detail picture, and
    // each picture's row number is the row count right after its row was added.
    toyModel->clear();
    toyModel->addToyInformation(ToyInformation(1, QString::fromStdString(wawa.name),
                                               QString::fromStdString(wawa.size), wawa.recoverCoin,
                                               QString::fromStdString(wawa.filler),
                                               QString::fromStdString(wawa.material)));
    QStringList pictures = QString::fromStdString(wawa.detailPics).split(',');
    // The picture list is cut to kMaxPicturesPerList, so a long list costs neither rows nor loads.
    if (pictures.size() > kMaxPicturesPerList) {
        qWarning() << "prize" << wawa.id << "has" << pictures.size() << "detail pictures; showing the first"
                   << kMaxPicturesPerList;
        pictures = pictures.mid(0, kMaxPicturesPerList);
    }
    for (int i = 0; i < pictures.size(); ++i) {
        toyModel->addToyInformation(ToyInformation(2));
        requestImage(PrizeImage, toyModel->rowCount() - 1, pictures[i]);
    }
}

void ULKMainDialog::slotUpdateRecordList(QList<RecordData> list)
{
    // An empty reply leaves the records already shown in place.
    if (list.isEmpty())
        return;
    if (list.size() > kMaxPicturesPerList) {
        qWarning() << "room sent" << list.size() << "play records; showing the first" << kMaxPicturesPerList;
        list = list.mid(0, kMaxPicturesPerList);
    }
    captureModel->clear();
    for (const RecordData& record : list) {
        captureModel->addRecord(record);
        requestImage(RecordPortrait, captureModel->rowCount() - 1, record.portraitUrl);
    }
}

void ULKMainDialog::requestImage(DataType type, int index, const QString& url)
{
    // Card, prize and cover pictures use the room cache; the player, spectator and record
    // portraits use the portrait cache.
    const bool roomKind = type == RoomCardImage || type == PrizeImage || type == RoomCoverImage;
    ImageCache& cache = ImageCache::instance();
    QImage cached = roomKind ? cache.cachedRoomImage(url) : cache.cachedPortraitImage(url);
    // A card takes its own copy first, else the picture itself.
    if (type == RoomCardImage) {
        // A card prefers its own copy at card size, stored under imageCacheKey, to the full
        // picture.
        const QImage copy = cache.cachedRoomImage(Catcher::imageCacheKey(url));
        if (!copy.isNull())
            cached = copy;
    }
    if (!cached.isNull()) {
        emit signalImage(type, index, cached, url);
        return;
    }
    if (type == RoomCardImage) {
        // Takes, and so uses up, the picture fetched early on the transfer thread for the first
        // page.
        const QImage early = web::korrin::image::take_early(url.toStdString());
        if (!early.isNull()) {
            emit signalImage(type, index, early, url);
            return;
        }
    }
    // A card picture arrives at the card's size, made on the decoding
    // thread: a page of huge pictures never reaches this thread whole.
    web::korrin::image::prepare prep;
    if (type == RoomCardImage)
        prep = [side = Catcher::imageSide()](const QImage& picture) { return Catcher::cardImage(picture, side); };
    const unsigned long long id = web::korrin::image::load(
        url.toStdString(),
        [self = QPointer<ULKMainDialog>(this), type, index, url](unsigned long long id, bool ok, const QImage& image,
                                                                 void*) {
            if (!self)
                return;
            self->inFlightIds.remove(id);
            if (ok)
                emit self->signalImage(type, index, image, url);
        },
        nullptr, kTimeout, std::move(prep));
    // Non-card loads are kept in pendingImageIds so that the next requestToyInformation can cancel
    // them. Card loads are cancelled only when the window goes.
    if (type != RoomCardImage)
        pendingImageIds.append(id);
    else
        inFlightIds.insert(id);
}

// ---- Picture slots ----

void ULKMainDialog::slotImage(DataType type, int index, QImage img, QString imgId)
{
    // A card keeps its picture at the size it is drawn; so does the cache
    // for cards, under a key of its own (a cover of the same address
    // needs the picture larger).
    if (type == RoomCardImage)
        img = Catcher::cardImage(img, Catcher::imageSide());
    // Every picture is cached before it is used. A type not listed here is neither cached nor
    // shown.
    switch (type) {
    case RoomCardImage:
        ImageCache::instance().cacheRoomImage(Catcher::imageCacheKey(imgId), img);
        break;
    case PrizeImage:
    case RoomCoverImage:
        ImageCache::instance().cacheRoomImage(imgId, img);
        break;
    case RecordPortrait:
    case PlayerPortrait:
    case SpectatorPortrait:
        ImageCache::instance().cachePortraitImage(imgId, img);
        break;
    default:
        return;
    }
    switch (type) {
    case RoomCardImage:
        roomModel->setImage(index, img);
        break;
    case PrizeImage:
        toyModel->setImage(index, img);
        break;
    case RecordPortrait:
        captureModel->setPortrait(index, img);
        break;
    case PlayerPortrait: {
        QPushButton* b = ui.playerbutton;
        b->setIconSize(b->size());
        // The player's portrait is stretched to the button, aspect ratio ignored, and also kept in
        // playerImage.
        b->setIcon(QPixmap::fromImage(img.scaled(b->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        playerImage = img;
        break;
    }
    case SpectatorPortrait:
        spectatorPanel->processSpecportrait(img, index);
        break;
    case RoomCoverImage: {
        // Too late: the video already plays over it.
        if (ui.defaultLabel->isHidden())
            break;
        // Scales to cover the label, then crops the middle. For example, a 400x300 label and an
        // 800x400 picture give a 600x300 scaled image, left = 100 and top = 0, so 400x300 is
        // copied from x = 100.
        const QSize target = ui.defaultLabel->size();
        const QImage scaled = img.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const int left = (scaled.width() - target.width()) / 2;
        const int top = (scaled.height() - target.height()) / 2;
        ui.defaultLabel->setPixmap(QPixmap::fromImage(scaled.copy(left, top, target.width(), target.height())));
        break;
    }
    }
}

void ULKMainDialog::slotDataList(QList<QPair<Catcher, QString>> list, int page)
{
    // New cards take consecutive numbers after the ones already in the model.
    int next = roomModel->count();
    // A new walk forgets the ids it has seen, so a page can count as new again.
    if (page == 1)
        walkRoomIds.clear();
    bool broughtNew = false;
    for (const auto& pair : list) {
        const Catcher& card = pair.first;
        if (!walkRoomIds.contains(card.roomId())) {
            walkRoomIds.insert(card.roomId());
            broughtNew = true;
        }
        // Rooms without a prize still count as new for the walk, but get no card.
        if (card.toyId() == 0)
            continue;
        auto known = roomIndexById.constFind(card.roomId());
        // A room already shown keeps its card and picture; only its state and player are updated.
        if (known != roomIndexById.constEnd()) {
            roomModel->setPlayer(*known, card.status(), card.playerName(), card.playerPortrait(), card.playerUid());
            continue;
        }
        roomModel->addCatcher(card);
        roomIndexById.insert(card.roomId(), next);
        requestImage(RoomCardImage, next, pair.second);
        ++next;
    }
    // A full page asks for the next one, unless the service repeats itself
    // (ignores the page number) or never ends.
    if (list.size() >= 20 && page == walkPage) {
        if (!broughtNew)
            qWarning() << "room list: page" << page << "brought no new room; no further pages";
        else if (page >= kMaxRoomPages)
            qWarning() << "room list: stopped after" << page << "pages";
        else
            requestRoomList(page + 1);
    }
    // A room is picked automatically only once firstPaintDone is set.
    if (firstPaintDone)
        selectFirstRoomIfNone();
    // Adding cards resets the view's selection; the selected room stays
    // marked whether or not a picture arrives later.
    reselectCurrentRoom();
}

void ULKMainDialog::updatePlayerView(const CurrentPlayer& current)
{
    // The default portrait shows until slotImage receives this player's portrait.
    showDefaultPlayerPortrait();
    if (current.uid > 0) {
        requestImage(PlayerPortrait, 0, current.portrait);
        setElidedText(current.nickname, ui.playerNameLabel);
        ui.playerbutton->setCursor(Qt::PointingHandCursor);
    } else {
        ui.playerNameLabel->clear();
        ui.playerbutton->setCursor(Qt::ArrowCursor);
    }
}

void ULKMainDialog::setElidedText(const QString& text, QLabel* label)
{
    if (!label)
        return;
    // The text is shown as plain text, so a name cannot be drawn as rich text; the tooltip keeps
    // the full name.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setToolTip(plainToolTip(text));
    const QFontMetrics metrics(label->font());
    // Elided only when the text is as wide as the label or wider.
    if (metrics.horizontalAdvance(text) >= label->width())
        label->setText(metrics.elidedText(text, Qt::ElideRight, label->width()));
}

void ULKMainDialog::resetPlayerView()
{
    // The placeholder shown while no one plays.
    setElidedText(QStringLiteral("虚位以待"), ui.playerNameLabel);
    ui.playerbutton->setCursor(Qt::ArrowCursor);
}

void ULKMainDialog::showDefaultPlayerPortrait()
{
    QPushButton* b = ui.playerbutton;
    b->setIconSize(b->size());
    b->setIcon(QPixmap(QStringLiteral(":/mw/images/mw/defaultportrait.png"))
                   .scaled(b->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ULKMainDialog::setUserPortrait(QImage img)
{
    const QSize size = ui.portraitShadeWidget->size();
    // The portrait is stretched to the shade label's size before the round mask is applied.
    const QImage scaled = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ui.portraitShadeWidget->setPixmap(
        QPixmap::fromImage(maskImage(size, scaled, QStringLiteral(":/mw/images/mw/mask50.png"))));
}

void ULKMainDialog::showLoggedOut(bool loggedIn)
{
    // Only the logged-out state is drawn here; a login leaves the view as it is.
    if (loggedIn)
        return;
    ui.portraitShadeWidget->setPixmap(QPixmap(QStringLiteral(":/mw/images/mw/potrait_unlogin.png"))
                                          .scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    ui.userNameLabel->hide();
    ui.coinAssemblyWidget->hide();
    ui.loginBtn->show();
}

void ULKMainDialog::createBadges()
{
    messageBadge = new QLabel(ui.messagePushButton);
    // Each badge is a transparent child label at a fixed spot over its button, shown from the
    // start.
    messageBadge->setGeometry(70, 6, 20, 20);
    messageBadge->setStyleSheet("background:transparent");
    messageBadge->show();
    missionBadge = new QLabel(ui.missionPushButton);
    missionBadge->setGeometry(51, 6, 20, 20);
    missionBadge->setStyleSheet("background:transparent");
    missionBadge->show();
}
