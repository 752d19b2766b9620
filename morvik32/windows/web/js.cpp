#include "js.h"

#include "dlg.h"
#include "page_table.h"
#include "view_port.h"

#include "api/common_query.h"
#include "api/current_user.h"
#include "foundation/log.h"
#include "foundation/session.h"

#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QUrl>

namespace web::ui {
namespace {

std::function<void()>& task_refresher()
{
    static std::function<void()> f;
    return f;
}


// When the browser was last opened, and refusals not yet logged. All pages
// share it: a page closed and opened again starts no new allowance.
struct browser_opens
{
    std::function<qint64()> clock;
    bool opened = false;
    qint64 last = 0;
    int unlogged = 0;
};

browser_opens& opens()
{
    static browser_opens o;
    return o;
}

qint64 now_ms()
{
    if (opens().clock)
        return opens().clock();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

bool acceptable_sid(const QString& sid)
{
    if (sid.size() > js::kMaxSidLength)
        return false;
    for (QChar c : sid)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

js::js(dlg* owner, view_port* page) : QObject(nullptr), owner_(owner), page_(page) {}

js::~js()
{
    report_dropped();
}

void js::set_task_refresher(std::function<void()> refresher)
{
    task_refresher() = std::move(refresher);
}

void js::set_clock(std::function<qint64()> clock)
{
    opens() = browser_opens();
    opens().clock = std::move(clock);
}

bool js::may_open_browser(const char* slot)
{
    browser_opens& o = opens();
    const qint64 now = now_ms();
    if (!o.opened || now - o.last >= kBrowserOpenIntervalMs) {
        if (o.unlogged > 1)
            qWarning().noquote() << "web bridge: refused" << o.unlogged - 1 << "more browser opens";
        o.opened = true;
        o.last = now;
        o.unlogged = 0;
        return true;
    }
    // A page in a loop would flood the log too: one line per burst, then
    // the count.
    if (o.unlogged++ == 0)
        qWarning().noquote() << "web bridge: refused" << slot << "- one browser open per"
                             << kBrowserOpenIntervalMs << "ms";
    return false;
}

bool js::trusted() const
{
    return page_ && trusted_page(page_->url());
}

bool js::allowed(const char* slot)
{
    if (trusted())
        return true;
    if (may_log())
        qWarning().noquote() << "web bridge: refused" << slot << "from a page of another host";
    return false;
}

bool js::may_log()
{
    const qint64 now = now_ms();
    if (!log_second_started_ || now - log_second_ >= 1000) {
        report_dropped();
        log_second_started_ = true;
        log_second_ = now;
        log_lines_ = 0;
    }
    if (log_lines_ < kLogLinesPerSecond) {
        ++log_lines_;
        return true;
    }
    ++log_dropped_;
    return false;
}

void js::report_dropped()
{
    if (log_dropped_ == 0)
        return;
    qWarning().noquote() << "web bridge: dropped" << log_dropped_ << "log lines of the page, over"
                         << kLogLinesPerSecond << "a second";
    log_dropped_ = 0;
}

QString js::toid() const
{
    return toid_;
}

QString js::token() const
{
    return trusted() ? token_ : QString();
}

QString js::sid() const
{
    return trusted() ? sid_ : QString();
}

QString js::cv() const
{
    return cv_;
}

QString js::dev() const
{
    return trusted() ? dev_ : QString();
}

QString js::sign() const
{
    return trusted() ? sign_ : QString();
}

QString js::conn() const
{
    return conn_;
}

QString js::osversion() const
{
    return osversion_;
}

QString js::cid() const
{
    return cid_;
}

QString js::rid() const
{
    return rid_;
}

QString js::nickname() const
{
    return nickname_;
}

int js::coin() const
{
    return coin_;
}

int js::fishball() const
{
    return fishball_;
}

QString js::portrait() const
{
    return portrait_;
}

int js::gender() const
{
    return gender_;
}

int js::roomId() const
{
    return roomId_;
}

QString js::mvnumber() const
{
    return mvnumber_;
}

QString js::icode() const
{
    return icode_;
}

void js::setToid(const QString& value)
{
    if (toid_ == value)
        return;
    toid_ = value;
    emit toidChanged(toid_);
}

void js::setToken(const QString& value)
{
    if (token_ == value)
        return;
    token_ = value;
    emit tokenChanged(token_);
}

void js::setSid(const QString& value)
{
    if (sid_ == value)
        return;
    sid_ = value;
    emit sidChanged(sid_);
}

void js::setCv(const QString& value)
{
    if (cv_ == value)
        return;
    cv_ = value;
    emit cvChanged(cv_);
}

void js::setDev(const QString& value)
{
    if (dev_ == value)
        return;
    dev_ = value;
    emit devChanged(dev_);
}

void js::setSign(const QString& value)
{
    if (sign_ == value)
        return;
    sign_ = value;
    emit signChanged(sign_);
}

void js::setConn(const QString& value)
{
    if (conn_ == value)
        return;
    conn_ = value;
    emit connChanged(conn_);
}

void js::setOsversion(const QString& value)
{
    if (osversion_ == value)
        return;
    osversion_ = value;
    emit osversionChanged(osversion_);
}

void js::setCid(const QString& value)
{
    if (cid_ == value)
        return;
    cid_ = value;
    emit cidChanged(cid_);
}

void js::setRid(const QString& value)
{
    if (rid_ == value)
        return;
    rid_ = value;
    emit ridChanged(rid_);
}

void js::setNickname(const QString& value)
{
    if (nickname_ == value)
        return;
    nickname_ = value;
    emit nicknameChanged(nickname_);
}

void js::setCoin(int value)
{
    if (coin_ == value)
        return;
    coin_ = value;
    emit coinChanged(coin_);
}

void js::setFishball(int value)
{
    if (fishball_ == value)
        return;
    fishball_ = value;
    emit fishballChanged(fishball_);
}

void js::setPortrait(const QString& value)
{
    if (portrait_ == value)
        return;
    portrait_ = value;
    emit portraitChanged(portrait_);
}

void js::setGender(int value)
{
    if (gender_ == value)
        return;
    gender_ = value;
    emit genderChanged(gender_);
}

void js::setRoomId(int value)
{
    if (roomId_ == value)
        return;
    roomId_ = value;
    emit roomIdChanged(roomId_);
}

void js::setMvnumber(const QString& value)
{
    if (mvnumber_ == value)
        return;
    mvnumber_ = value;
    emit mvnumberChanged(mvnumber_);
}

void js::setIcode(const QString& value)
{
    if (icode_ == value)
        return;
    icode_ = value;
    emit icodeChanged(icode_);
}

void js::refresh()
{
    namespace api = web::korrin::api;
    const web::korrin::model::user& user = api::current_user::get();
    const QString session = QString::fromStdString(util::session::instance().sid());
    toid_ = QString::number(user.uid);
    emit toidChanged(toid_);
    token_ = session;
    emit tokenChanged(token());
    sid_ = session;
    emit sidChanged(sid());
    cv_ = QString::fromStdString(api::cv());
    emit cvChanged(cv_);
    dev_ = QString::fromStdString(api::dev());
    emit devChanged(dev());
    // Computed once per process by the query code; never announced.
    sign_ = QString::fromStdString(api::sign());
    conn_ = QString::fromStdString(api::conn());
    emit connChanged(conn_);
    osversion_ = QString::fromStdString(api::osversion());
    emit osversionChanged(osversion_);
    cid_ = QStringLiteral("1");
    emit cidChanged(cid_);
    nickname_ = QString::fromStdString(user.nickname());
    emit nicknameChanged(nickname_);
    coin_ = user.rich.coin;
    emit coinChanged(coin_);
    fishball_ = user.rich.fishball;
    emit fishballChanged(fishball_);
    portrait_ = QString::fromStdString(user.get_portrait());
    emit portraitChanged(portrait_);
    gender_ = user.gender;
    emit genderChanged(gender_);
    mvnumber_ = QString::fromStdString(user.no);
    emit mvnumberChanged(mvnumber_);
    icode_ = QString::fromStdString(user.icode);
    emit icodeChanged(icode_);
}

void js::announce_room(int id)
{
    roomId_ = id;
    emit roomIdChanged(id);
}

void js::close()
{
    if (!allowed("close"))
        return;
    if (owner_)
        owner_->close_page();
}

void js::setCurTitle(QString name)
{
    if (!allowed("setCurTitle"))
        return;
    if (owner_)
        owner_->set_title(name);
}

void js::set_sid(QString sid)
{
    if (!allowed("set_sid"))
        return;
    // Only the QR log-in page of the API host hands over a session.
    if (!page_ || !api_page(page_->url())) {
        if (may_log())
            qWarning().noquote() << "web bridge: refused set_sid from a page that is not the log-in page";
        return;
    }
    // A session id goes into the settings file and every request: a huge
    // text or one with control characters is no session id.
    if (!acceptable_sid(sid)) {
        if (may_log())
            qWarning().noquote() << "web bridge: refused a session id of" << sid.size() << "characters";
        return;
    }
    util::session::instance().set_sid(sid.toUtf8().toStdString());
    emit signal_login_success();
}

void js::updateRich()
{
    if (allowed("updateRich"))
        emit signal_rich_changed();
}

void js::logout()
{
    if (allowed("logout"))
        emit signal_logout();
}

void js::share(QString url)
{
    if (!allowed("share") || url.isEmpty())
        return;
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (scheme != "http" && scheme != "https") {
        if (may_log())
            qWarning().noquote() << "web bridge: share opens http and https addresses only";
        return;
    }
    if (!may_open_browser("share"))
        return;
    QDesktopServices::openUrl(target);
}

void js::update_tasks()
{
    if (allowed("update_tasks") && task_refresher())
        task_refresher()();
}

void js::jlog(QString text)
{
    if (!allowed("jlog") || !may_log())
        return;
    // Control characters spelt out and the length capped, so a page can
    // neither forge nor split log lines, nor fill the disk.
    const QString line = util::log::one_line(text);
    qDebug().noquote() << "js log: " + line;
    qWarning().noquote() << "jslog" + line;
}

} // namespace web::ui
