// The main window's web pages, log-in chain, balance, tasks, IM glue and
// system-message badge.
#include "ULKMainDialog.h"

#include "MessageDataFile.h"
#include "api/current_user.h"
#include "api/game/game.h"
#include "api/image.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/log.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "live/nim/nim_client.h"
#include "live/nim/nim_talk.h"
#include "windows/CatcherDataModel.h"
#include "windows/ConfirmDlg.h"
#include "windows/FontLabel.h"
#include "windows/SystemMsgDlg.h"
#include "windows/web/dlg.h"
#include "windows/web/js.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <mutex>

namespace api = web::korrin::api;
namespace model = web::korrin::model;
namespace request = web::korrin::api::qt::detail;

namespace {

// Time limit passed to the user-info, portrait, sign-in, download-gift and IM-token requests, and
// used as the transfer time-out of the task-list request: 10000 ms, that is 10 s.
constexpr std::chrono::milliseconds kTimeout{10000};
// The balance requests get a longer limit, 15 s, than the other requests.
constexpr std::chrono::milliseconds kRichTimeout{15000};
// Delay of the single balance retry that scheduleRichRefresh arms after an unchanged answer.
constexpr int kRichRetryMs = 3000;
// The task list is asked for again once a minute (60000 ms) by taskTimer, whatever else asks for
// it in between.
constexpr int kTaskIntervalMs = 60000;
// A system message is a short notice; anything longer is no message of ours.
constexpr size_t kMaxMessageBody = 64 * 1024;

// IM state shared with the library's threads.
std::atomic<bool> g_imLoggedIn{false};
// Written on the GUI thread when the user-info answer arrives and on sign-out, read on the IM
// library's threads in onImMessage, hence atomic; 0 means no one is signed in.
std::atomic<int> g_imUid{0}; // the user IM messages are kept for
// The window that lists new messages (GUI thread only).
QPointer<ULKMainDialog> g_imWindow;

// Builds the badge's style sheet from a count: below 1 gives no image, 1 to 9 pick their own
// picture (5 gives 5.png), and anything above 9 shares one picture (12 gives 9+.png).
QString badgeStyle(int n)
{
    QString image;
    if (n < 1)
        image = QStringLiteral("none;");
    else if (n <= 9)
        image = QStringLiteral("url(:/tips/images/tips/%1.png);").arg(n);
    else
        image = QStringLiteral("url(:/tips/images/tips/9+.png);");
    // The border-image value is the only part that changes, so equal counts give equal strings,
    // which showMessageTips relies on to skip needless updates.
    return QStringLiteral("background:transparent;border-image:") + image;
}

// GUI thread: the message is kept for the user it arrived for, and listed
// only while that user is still signed in. Saves are batched: a flood of
// messages rewrites the file a few times a second, not once per message.
void keepMessage(int uid, const QJsonObject& message, const MessageItem& item)
{
    // The store is written for the uid captured on the IM thread even when that user has signed
    // out since, so the message is still on file for their next sign-in.
    MessageDataFile::instance()->appendBatched(uid, message);
    // Copying the QPointer into a raw pointer yields null once the window is destroyed, which the
    // next test catches.
    ULKMainDialog* window = g_imWindow;
    // Example: a message arrives for uid 42, then the user signs out before this queued call runs;
    // the message is saved for 42 but not listed.
    if (!window || api::current_user::get().uid != uid)
        return;
    SystemMsgDlg* list = window->systemMessageWindow();
    if (!list)
        return;
    list->model()->addMessage(item);
    // The unread count grows by one per message and the new total goes out through
    // signal_addMsgTips, which initWebButtons wired to showMessageTips.
    list->addUnread(1);
    emit window->signal_addMsgTips(list->unread());
}

// IM thread: only the accept rule and the user are decided here; the store
// and the list are changed on the GUI thread.
void onImMessage(const nim::IMMessage& msg)
{
    // Anything over 65536 bytes is dropped before logging, filtering or any copying into Qt
    // strings.
    if (msg.content_.size() > kMaxMessageBody) {
        qWarning() << "IM message of" << msg.content_.size() << "bytes dropped";
        return;
    }
    // One line per message, naming it; the body stays out of the log.
    qDebug().noquote() << "received message: " + QString::number(msg.readonly_server_id_) + " from " +
                              QString::fromStdString(msg.sender_accid_);
    // The sender filter runs on the IM thread; messages it refuses never reach the GUI thread.
    if (!MessageDataFile::accepts(msg.sender_accid_))
        return;
    // Read once so the uid checked here is the same one captured for keepMessage below, even if a
    // sign-out changes g_imUid meanwhile.
    const int uid = g_imUid.load();
    if (uid < 1) {
        qDebug() << "IM message for no signed-in user dropped";
        return;
    }
    // The stored form keeps the library's raw timetag, and hasRead starts false like the listed
    // item's.
    QJsonObject message{{"senderName", QString::fromStdString(msg.readonly_sender_nickname_)},
                        {"msgContent", QString::fromStdString(msg.content_)},
                        {"timetag", static_cast<qint64>(msg.timetag_)},
                        {"hasRead", false}};
    MessageItem item;
    item.hasRead = false;
    item.senderName = message.value("senderName").toString();
    item.msgContent = message.value("msgContent").toString();
    // The timetag is read as milliseconds since the epoch and only its day is shown.
    item.date = QDateTime::fromMSecsSinceEpoch(msg.timetag_).toString(QStringLiteral("yyyy/MM/dd"));
    // Queuing on the application object runs keepMessage on the thread that object lives in, the
    // GUI thread; with no application there is nowhere to queue it, so the message is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [uid, message, item] { keepMessage(uid, message, item); }, Qt::QueuedConnection);
}

// Batch deliveries go through the same single-message path, so each one gets the same size limit,
// filter and user check.
void onImMessages(const std::list<nim::IMMessage>& messages)
{
    for (const nim::IMMessage& m : messages)
        onImMessage(m);
}

// Runs on the library's threads for each step of the log-in; any code but 200 only logs, and
// g_imLoggedIn stays as it was.
void onImLoginStep(const nim::LoginRes& res)
{
    if (res.res_code_ != 200) {
        qDebug() << "Login failed. Error code: " << res.res_code_;
        return;
    }
    // Only step 3 marks the IM session as up; the other steps are merely logged.
    switch (res.login_step_) {
    case 0:
        qDebug().noquote() << "Login step: " + QStringLiteral("正在连接");
        break;
    case 1:
        qDebug().noquote() << "Login step: " + QStringLiteral("连接服务器");
        break;
    case 2:
        qDebug().noquote() << "Login step: " + QStringLiteral("正在登陆");
        break;
    case 3:
        qDebug().noquote() << "Login step: " + QStringLiteral("登录验证");
        // From here imLogout will actually log out; before this step it returns without calling
        // the library.
        g_imLoggedIn = true;
        break;
    default:
        qDebug().noquote() << "Login step: " + QStringLiteral("未知步骤");
        break;
    }
}

} // namespace

// Reads the flag the log-in callback sets on the library's thread.
bool ULKMainDialog::imLoggedIn()
{
    return g_imLoggedIn;
}

// ---- Set-up ----

SystemMsgDlg* ULKMainDialog::systemMessageWindow()
{
    // Made on first use; because the pointer is kept, the unread signal is connected once, not
    // once per call.
    if (!systemMessages) {
        systemMessages = SystemMsgDlg::instance(this);
        connect(systemMessages, &SystemMsgDlg::signal_hasUnreadMsgs, this, &ULKMainDialog::showMessageTips);
    }
    return systemMessages;
}

// Besides the buttons, this connects the two badge signals to their views, so counts found on
// other threads or in replies reach the badges through signals.
void ULKMainDialog::initWebButtons()
{
    connect(ui.myCapturePushButton, &QPushButton::clicked, this, &ULKMainDialog::on_myCapturePushButton_clicked);
    connect(ui.manageToyPushButton, &QPushButton::clicked, this, &ULKMainDialog::on_manageToyPushButton_clicked);
    connect(ui.missionPushButton, &QPushButton::clicked, this, &ULKMainDialog::on_missionPushButton_clicked);
    connect(ui.inviteCodePushButton, &QPushButton::clicked, this, &ULKMainDialog::on_inviteCodePushButton_clicked);
    connect(ui.marketPushButton, &QPushButton::clicked, this, &ULKMainDialog::on_marketPushButton_clicked);
    connect(ui.messagePushButton, &QPushButton::clicked, this, &ULKMainDialog::on_messagePushButton_clicked);
    connect(ui.servicePushButton, &QPushButton::clicked, this, &ULKMainDialog::on_servicePushButton_clicked);
    connect(ui.loginBtn, &QPushButton::clicked, this, &ULKMainDialog::on_loginBtn_clicked);
    connect(ui.centerPushButton, &QPushButton::clicked, this, &ULKMainDialog::on_centerPushButton_clicked);
    connect(ui.rechargeButton, &QPushButton::clicked, this, &ULKMainDialog::slot_webdlgRecharge_clicked);
    connect(this, &ULKMainDialog::signal_addMsgTips, this, &ULKMainDialog::showMessageTips);
    connect(this, &ULKMainDialog::signal_addTaskTips, this, &ULKMainDialog::showTaskTips);
    // A page's update_tasks() reloads the task list of this window.
    web::ui::js::set_task_refresher([self = QPointer<ULKMainDialog>(this)] {
        // The refresher may be called after this window is gone; the QPointer then reads null and
        // nothing happens.
        if (self)
            self->requestTaskList();
    });
}

// A stored sid is tried against the service first; without one the logged-out view is shown
// straight away.
void ULKMainDialog::initLogin()
{
    connect(this, &ULKMainDialog::signalIsGetUserInfoSuccess, this, &ULKMainDialog::onUserInfoResult);
    ui.downloadAppPushButton->show();
    if (util::session::instance().has_sid())
        requestUserInfo();
    else
        showLoggedOut(false);
}

void ULKMainDialog::initTaskTimer()
{
    taskTimer = new QTimer(this);
    connect(taskTimer, &QTimer::timeout, this, &ULKMainDialog::requestTaskList);
    taskTimer->start(kTaskIntervalMs);
}

// ---- Web pages ----

void ULKMainDialog::openWebDialog()
{
    // Each page gets a new dialog; the old one is closed and its deletion deferred instead of
    // deleting it here.
    if (webDialog) {
        // A page may be calling us from inside its dialog: let it unwind first.
        webDialog->close();
        webDialog->deleteLater();
    }
    // The room id is handed over at creation, and later room changes reach the dialog through
    // signalSelectRoomChange.
    webDialog = new web::ui::dlg(roomId, this);
    std::string picture;
    // With no selected room the image address stays an empty string.
    if (currentRoom.isValid())
        picture = web::korrin::image::make_url(roomModel->imageUrl(currentRoom).toStdString());
    webDialog->set_room_image_url(picture);
    // These hookups are made per dialog, since each call builds a new one.
    connect(webDialog, &web::ui::dlg::signal_login_success, this, &ULKMainDialog::slot_login_success);
    connect(webDialog, &web::ui::dlg::signal_rich_changed, this, &ULKMainDialog::slot_rich_changed);
    connect(webDialog, &web::ui::dlg::signal_logout, this, &ULKMainDialog::slot_logout);
    connect(this, &ULKMainDialog::signalSelectRoomChange, webDialog, &web::ui::dlg::slot_roomid_changed);
}

// The page is loaded before the modal loop starts; exec() returns only when the dialog closes.
void ULKMainDialog::openPage(int kind)
{
    openWebDialog();
    QPointer<web::ui::dlg> page = webDialog;
    page->load_page(kind);
    page->exec();
}

void ULKMainDialog::showLoginPage()
{
    openPage(web::ui::kLoginPage);
}

void ULKMainDialog::showRechargePage()
{
    openPage(web::ui::kRechargePage);
}

// With keepPlace false the question is placed at a fixed offset (416, 271) from the window's
// top-left corner; with true it keeps the position it was created with.
void ULKMainDialog::rechargePrompt(bool keepPlace)
{
    ConfirmDlg* dialog = ConfirmDlg::createQuestion(this, QStringLiteral("余额不足，是否立即充值？"),
                                                    QStringLiteral("confirmTitle.png"), QStringLiteral("去充值"),
                                                    QStringLiteral("取消"));
    if (!keepPlace)
        dialog->move(pos() + QPoint(416, 271));
    // ok is true only for the recharge answer; the dialog is destroyed before the recharge page
    // opens, so the two never show together.
    const bool ok = ConfirmDlg::showAndWait(dialog);
    ConfirmDlg::destroy(dialog);
    if (ok)
        showRechargePage();
}

void ULKMainDialog::on_myCapturePushButton_clicked() { openPage(0); }
void ULKMainDialog::on_manageToyPushButton_clicked() { openPage(2); }
void ULKMainDialog::on_missionPushButton_clicked() { openPage(3); }
void ULKMainDialog::on_inviteCodePushButton_clicked() { openPage(4); }
void ULKMainDialog::on_marketPushButton_clicked() { openPage(5); }
void ULKMainDialog::on_loginBtn_clicked() { showLoginPage(); }
void ULKMainDialog::on_centerPushButton_clicked() { openPage(7); }
void ULKMainDialog::slot_webviewletter() { openPage(10); }
void ULKMainDialog::slot_webdlgRecharge_clicked() { showRechargePage(); }
void ULKMainDialog::on_servicePushButton_clicked() { openPage(15); }

// The share page is told the signed-in user's uid before it loads.
void ULKMainDialog::slot_webviewsharegold()
{
    openWebDialog();
    QPointer<web::ui::dlg> page = webDialog;
    page->set_share_uid(api::current_user::get().uid);
    page->load_page(9);
    page->exec();
}

// Asking for one's own spoils opens the same page as the my-capture button, not the page for
// others.
void ULKMainDialog::slot_webdlgOthersSpoils_clicked(int uid, QString nickname)
{
    if (uid == api::current_user::get().uid) {
        openPage(0);
        return;
    }
    openWebDialog();
    QPointer<web::ui::dlg> page = webDialog;
    page->set_others(uid, nickname);
    page->load_page(14);
    page->exec();
}

// A uid above zero is taken to mean someone is signed in; otherwise the log-in page opens instead
// of the message list.
void ULKMainDialog::on_messagePushButton_clicked()
{
    if (api::current_user::get().uid > 0)
        systemMessageWindow()->exec();
    else
        showLoginPage();
}

// ---- Log-in chain ----

void ULKMainDialog::slot_login_success()
{
    // Only whether a sid exists is logged, never its value.
    qDebug() << "login success, sid" << (util::session::instance().has_sid() ? "***" : "(empty)");
    if (webDialog)
        webDialog->close();
    // The log-in page's success leads into the same chain as a start with a stored sid: user info
    // first, then onUserInfoResult.
    requestUserInfo();
}

// The reply is brought to the GUI thread; the success signal is emitted on both outcomes, so
// onUserInfoResult always runs after each request.
void ULKMainDialog::requestUserInfo()
{
    request::get<model::user>(
        api::base() + api::path::kUserInfo, std::string(),
        request::on_gui<model::user>(this,
                                     [this](const request::reply<model::user>& r) {
                                         if (r.first) {
                                             api::current_user::set(r.second.data);
                                             emit signalIsGetUserInfoSuccess(true);
                                             return;
                                         }
                                         qDebug() << "WeChat sid is invalid now.";
                                         // Only an answer of the service ends the session; a
                                         // time-out or a broken transfer keeps it for next time.
                                         if (r.second.code != model::kFailureCode)
                                             util::session::instance().set_sid("");
                                         emit signalIsGetUserInfoSuccess(false);
                                     }),
        kTimeout);
}

// Called with the outcome of requestUserInfo; on success it starts everything that needs a
// signed-in user, in this order.
void ULKMainDialog::onUserInfoResult(bool ok)
{
    if (!ok) {
        qDebug() << "Update UserInfo Failed.";
        ui.portraitShadeWidget->setPixmap(QPixmap(QStringLiteral(":/mw/images/mw/potrait_unlogin.png"))
                                              .scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The service ended the session: a user still shown as signed in
        // (name, coins, badges, IM) would only meet failures.
        if (!util::session::instance().has_sid())
            showSignedOut();
        return;
    }
    const model::user& user = api::current_user::get();
    loadUserPortrait();
    ui.loginBtn->hide();
    ui.userNameLabel->show();
    ui.coinAssemblyWidget->show();
    setElidedText(QString::fromStdString(user.nickname()), ui.userNameLabel);
    ui.coinNumberLabel->setText(QString::number(user.rich.coin));
    ui.ticketNumberLabel->setText(QString::number(user.rich.fishball));
    ui.startPanel->refreshPrice();
    // The IM uid and window are set before initNim logs in, so messages that arrive right after
    // the log-in already find a user to keep them for.
    g_imUid = user.uid;
    g_imWindow = this;
    initNim();
    loginBarrage();

    // Each request's id goes into inFlightIds and its callback takes it out again; a callback
    // running after the window is destroyed returns early.
    const unsigned long long id = request::manager_get<model::downloadgift>(
        api::base() + api::path::setting_pc(util::session::instance().sid()), std::string(),
        [self = QPointer<ULKMainDialog>(this)](unsigned long long id, const request::reply<model::downloadgift>& r,
                                               void*) {
            if (!self)
                return;
            self->inFlightIds.remove(id);
            if (r.first)
                self->ui.downloadAppPushButton->setVisible(r.second.data.appDownloadAward);
        },
        nullptr, kTimeout);
    inFlightIds.insert(id);
    // The sign-in check may open a modal page from its reply.
    requestSignIn();
    // Badges are created on the first successful user-info answer only; later answers reuse them.
    if (!messageBadge)
        createBadges();
    systemMessageWindow()->loadMessages();
    requestTaskList();
}

// A failed load shows the same logged-out portrait at 50 by 50 that a failed user-info answer
// shows.
void ULKMainDialog::loadUserPortrait()
{
    const std::string ref = api::current_user::get().get_portrait();
    const unsigned long long id = web::korrin::image::load(
        ref,
        [self = QPointer<ULKMainDialog>(this)](unsigned long long id, bool ok, const QImage& image, void*) {
            if (!self)
                return;
            self->inFlightIds.remove(id);
            if (ok) {
                self->userPortraitLoaded = true;
                self->setUserPortrait(image);
            } else {
                self->ui.portraitShadeWidget->setPixmap(
                    QPixmap(QStringLiteral(":/mw/images/mw/potrait_unlogin.png"))
                        .scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
        },
        nullptr, kTimeout);
    inFlightIds.insert(id);
}

// Only a successful answer with status 1 opens the sign-in page; any other answer does nothing
// visible.
void ULKMainDialog::requestSignIn()
{
    const unsigned long long id = request::manager_get<model::presignin>(
        api::base() + api::path::kSignIn, std::string(),
        [self = QPointer<ULKMainDialog>(this)](unsigned long long id, const request::reply<model::presignin>& r,
                                               void*) {
            if (!self)
                return;
            self->inFlightIds.remove(id);
            if (r.first && r.second.data.status == 1)
                self->openPage(web::ui::kSignInPage);
        },
        nullptr, kTimeout);
    inFlightIds.insert(id);
}

// ---- Balance ----

void ULKMainDialog::showRich(const model::rich& rich)
{
    // All three balance fields are copied into the current user, because sendRich compares the
    // next answer against them.
    model::rich& mine = api::current_user::get().rich;
    mine.coin = rich.coin;
    mine.fishball = rich.fishball;
    mine.coupon = rich.coupon;
    ui.coinNumberLabel->setText(QString::number(rich.coin));
    ui.ticketNumberLabel->setText(QString::number(rich.fishball));
    // Coupons decide what one game costs.
    ui.startPanel->refreshPrice();
}

// Requests go through richRequests; sendRich is the call that actually sends one, and its reply
// calls done().
void ULKMainDialog::requestRich()
{
    richRequests.request();
}

// The answer is compared with the balance already known instead of being shown at once.
bool ULKMainDialog::sendRich()
{
    const unsigned long long id = request::manager_get<model::rich>(
        api::base() + api::path::kRich, std::string(),
        [self = QPointer<ULKMainDialog>(this)](unsigned long long id, const request::reply<model::rich>& r, void*) {
            if (!self)
                return;
            self->inFlightIds.remove(id);
            if (r.first) {
                const model::rich& now = r.second.data;
                const model::rich& known = api::current_user::get().rich;
                // The service may not have booked a payment yet: ask once more.
                if (now.coin == known.coin && now.fishball == known.fishball && now.coupon == known.coupon)
                    self->scheduleRichRefresh();
                else
                    self->showRich(now);
            }
            // done() is reached for failed answers too, so a failed reply does not hold up the
            // balance requests that follow it.
            self->richRequests.done();
        },
        nullptr, kRichTimeout);
    inFlightIds.insert(id);
    return true;
}

// The timer is made once and restarted on every unchanged answer, so only the last one counts:
// unchanged answers at 0 s and 2 s give one retry at 5 s.
void ULKMainDialog::scheduleRichRefresh()
{
    if (!richRetry) {
        richRetry = new QTimer(this);
        richRetry->setSingleShot(true);
        richRetry->setInterval(kRichRetryMs);
        connect(richRetry, &QTimer::timeout, this, &ULKMainDialog::requestRichOnce);
    }
    richRetry->start(); // 3 s after the latest unchanged answer
}

// The retry shows whatever it gets and arms no further retry, so each unchanged answer leads to at
// most one extra request.
void ULKMainDialog::requestRichOnce()
{
    const unsigned long long id = request::manager_get<model::rich>(
        api::base() + api::path::kRich, std::string(),
        [self = QPointer<ULKMainDialog>(this)](unsigned long long id, const request::reply<model::rich>& r, void*) {
            if (!self)
                return;
            self->inFlightIds.remove(id);
            // A failed reply knows nothing: the last known balance stays.
            if (r.first)
                self->showRich(r.second.data);
        },
        nullptr, kRichTimeout);
    inFlightIds.insert(id);
}

void ULKMainDialog::slot_rich_changed()
{
    requestRich();
}

// ---- Tasks ----

void ULKMainDialog::requestTaskList()
{
    taskRequests.request();
}

// Returns false without a sid, and no request is sent.
bool ULKMainDialog::sendTaskList()
{
    if (!util::session::instance().has_sid())
        return false;
    if (!taskNetwork) {
        taskNetwork = new QNetworkAccessManager(this);
        connect(taskNetwork, &QNetworkAccessManager::finished, this, &ULKMainDialog::onTaskListReply);
    }
    // The sid is percent-encoded because it goes into the query by hand, and the trailing seconds
    // make each second's address different.
    const QString url = QString::fromStdString(api::base()) + api::path::kTaskLists + "?sid=" +
                        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(util::session::instance().sid()))) +
                        "&debug=1&" + QString::number(QDateTime::currentSecsSinceEpoch());
    QNetworkRequest request{QUrl(url)};
    // Later asks wait for this one: it must end even when the service does not.
    request.setTransferTimeout(int(kTimeout.count()));
    // Only the newest reply is remembered; onTaskListReply matches against it.
    taskReply = taskNetwork->get(request);
    return true;
}

// Every finished reply is read, but only the remembered one ends the request and clears taskReply.
void ULKMainDialog::onTaskListReply(QNetworkReply* reply)
{
    reply->deleteLater();
    readTaskList(reply);
    if (reply == taskReply) {
        taskReply = nullptr;
        taskRequests.done();
    }
}

// A status other than 200, unparsable JSON or an empty list leaves the task badge as it was, since
// no signal is emitted.
void ULKMainDialog::readTaskList(QNetworkReply* reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        qDebug() << "request failed.";
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "json parse failed.";
        return;
    }
    const QJsonArray lists = doc.object().value("data").toObject().value("list").toArray();
    if (lists.isEmpty()) {
        qDebug() << "lists is empty!";
        return;
    }
    // Tasks with status 1 are counted over all lists; two lists holding statuses [1, 0] and [1]
    // give 2.
    int available = 0;
    for (const QJsonValue& entry : lists) {
        for (const QJsonValue& task : entry.toObject().value("tasks").toArray()) {
            const QJsonObject t = task.toObject();
            if (t.value("status").toInt() == 1) {
                ++available;
                qDebug().noquote() << "avalible task: " + t.value("name").toString();
            }
        }
    }
    emit signal_addTaskTips(available);
}

// The badge may not exist yet (created on first sign-in), so a count before then is ignored.
void ULKMainDialog::showMessageTips(int count)
{
    // Set only on a change: a style sheet costs, and a flood of messages
    // counts up once per message.
    const QString style = badgeStyle(count);
    if (messageBadge && messageBadge->styleSheet() != style)
        messageBadge->setStyleSheet(style);
}

// Unlike the message badge, the style is set on every call, since task counts come only once a
// minute or on demand.
void ULKMainDialog::showTaskTips(int count)
{
    if (missionBadge)
        missionBadge->setStyleSheet(badgeStyle(count));
}

// ---- IM ----

void ULKMainDialog::initNim()
{
    // The database key and app key come from service configuration; Init runs again on every
    // successful user-info answer.
    nim::StartupConfig config;
    config.database_encrypt_key_ = util::service::value(util::service::kImDatabaseKey).toStdString();
    nim::Client::Init(util::service::value(util::service::kImAppKey).toStdString(), "MORV_NIM", "", config);
    // The library calls these on its own threads, possibly while a later
    // log-in runs: they are registered once for the process.
    static std::once_flag registered;
    std::call_once(registered, [] {
        nim::Talk::RegReceiveCb(&onImMessage);
        nim::Talk::RegReceiveMessagesCb(&onImMessages);
    });
    requestImToken();
}

// The reply is handled on the GUI thread; a failed answer only logs, so the IM session stays down
// until the next user-info answer.
void ULKMainDialog::requestImToken()
{
    request::post<model::niminfo>(
        api::base() + api::path::kImToken, std::string(),
        // The log-in itself is made on the GUI thread, like every other call
        // into the library that may run its callbacks.
        request::on_gui<model::niminfo>(this,
                                        [](const request::reply<model::niminfo>& r) {
                                            if (!r.first) {
                                                qDebug() << "Get NimInfo Failed.";
                                                return;
                                            }
                                            const model::niminfo& info = r.second.data;
                                            util::log::set_secret("im token",
                                                                  QString::fromStdString(info.acctoken));
                                            const std::string key =
                                                util::service::value(util::service::kImAppKey).toStdString();
                                            if (!nim::Client::Login(key, info.accid, info.acctoken, &onImLoginStep))
                                                qDebug().noquote() << "Login Nim Failed. accid: " +
                                                                          QString::fromStdString(info.accid) +
                                                                          " acctoken: ***";
                                        }),
        kTimeout);
}

// The flag is cleared before Logout, so a second call returns early instead of logging out twice.
void ULKMainDialog::imLogout()
{
    if (!g_imLoggedIn)
        return;
    g_imLoggedIn = false;
    nim::Client::Logout(3, [](nim::NIMResCode code) {
        if (code != 200)
            qDebug() << "Logout nim failed. Error code: " << code;
    });
}

// ---- Log-out ----

void ULKMainDialog::slot_logout()
{
    // A running or just-requested game is released and its view closed before the session goes.
    if (gameUnderWay()) {
        api::qt::game::instance()->release();
        closeGameView();
    }
    ui.portraitShadeWidget->setPixmap(QPixmap(QStringLiteral(":/mw/images/mw/potrait_unlogin.png"))
                                          .scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (webDialog)
        webDialog->close();
    // The sid is cleared before showSignedOut, so nothing it starts can use the old session.
    util::session::instance().set_sid("");
    showSignedOut();
}

// Shared by the log-out button and a user-info answer that ended the session.
void ULKMainDialog::showSignedOut()
{
    api::current_user::set(model::user());
    ui.startPanel->refreshPrice();
    // With the uid at 0, IM messages arriving from now on are dropped in onImMessage instead of
    // being stored.
    g_imUid = 0;
    imLogout();
    if (systemMessages)
        systemMessages->model()->clear();
    showLoggedOut(false);
    loginBarrage();
    // Both badges go back to no image; the message badge only changes if it showed a count.
    showMessageTips(0);
    showTaskTips(0);
}
