// The page bridge and the web dialog's page table, without the browser
// engine: the dialog gets the blank view, which remembers what it was asked
// to load.
#include "api/common_query.h"
#include "api/current_user.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "resources/morvik_resources.h"
#include "temp_env.h"
#include "windows/web/dlg.h"
#include "windows/web/js.h"
#include "windows/web/page_drawing.h"
#include "windows/web/view_loader.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMetaProperty>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using web::ui::blank_view;
using web::ui::dlg;
using web::ui::js;

namespace {

// The API host, written to service.ini as api/base. The QR log-in page lives here, and set_sid is
// accepted only from a page on this exact scheme, host and port.
constexpr const char* kApi = "http://127.0.0.1:18601/";
// The page host, written as hosts/page. Page-table addresses are built on it, and its pages get
// every slot of the bridge except set_sid.
constexpr const char* kPages = "http://127.0.0.1:18602/";
// Fixed seconds value that the dialogs' set_clock hooks return. It reappears verbatim as the
// trailing cache-breaker item of expected addresses, as "?1513641600" after a bare path or
// "&1513641600" after other query items.
constexpr qint64 kNow = 1513641600;

// The user the fixture signs in. Later tests read these fields back through the bridge: uid as
// toid "10001", no as mvnumber, rich.coin as coin 880. Editing a field here means editing those
// expectations too.
web::korrin::model::user signed_in()
{
    web::korrin::model::user u;
    u.uid = 10001;
    u.no = "60010001";
    u.nickname_ = "小明同学";
    u.portrait = "http://127.0.0.1:18601/avatar/portrait/10001.png";
    u.gender = 2;
    u.icode = "MV10001";
    u.rich.coin = 880;
    u.rich.fishball = 12;
    return u;
}

// Collects what reaches the program log.
struct LogCapture
{
    // Clears the shared list before installing, so each capture starts empty of earlier tests'
    // lines. The list is static because the capture-less lambda below cannot reach this object.
    LogCapture()
    {
        lines().clear();
        // The handler replaces the previous one without forwarding to it, so while a capture
        // lives, messages reach only this list. Unlike LogCatcher, nothing locks the list.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            lines().append(qMakePair(type, text));
        });
    }
    // Restores the handler that was active before. The lines stay in the static list until the
    // next capture's constructor clears them.
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QList<QPair<QtMsgType, QString>>& lines()
    {
        static QList<QPair<QtMsgType, QString>> l;
        return l;
    }
    // has wants the exact message type and the whole text; any matches a substring in a message of
    // any type.
    bool has(QtMsgType type, const QString& text) const { return lines().contains(qMakePair(type, text)); }
    bool any(const QString& part) const
    {
        for (const auto& l : lines())
            if (l.second.contains(part))
                return true;
        return false;
    }
    QtMessageHandler previous;
};

// Receives what QDesktopServices would hand to the system's browser.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they arrived. QDesktopServices::setUrlHandler names the receiving method
    // by its text "open", so open must stay a slot with this name.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Each test gets a temporary environment with its own service.ini, a session id, the signed-in
// user, blank views in place of the browser engine, and a clock the test advances by hand.
class Web : public ::testing::Test
{
protected:
    // Order matters here. service.ini is written and synced before MORVIK_SERVICE_INI names it and
    // util::service::reload() reads it. The view factory is set before any dlg is built, because
    // each dialog takes its page from that factory.
    void SetUp() override
    {
        morvik_init_resources();
        const QString ini = env.root() + "/service.ini";
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", kApi);
        s.setValue("hosts/page", kPages);
        // The chat host that kind 15 opens; service/account becomes its sysNum query value.
        s.setValue("hosts/service", "http://chat.example.test/");
        s.setValue("service/account", "0123456789abcdef0123456789abcdef");
        s.sync();
        env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
        util::session::instance().set_sid("sid-of-test");
        web::korrin::api::current_user::set(signed_in());
        web::ui::set_view_factory([](QWidget* parent) { return new blank_view(parent); });
        // The bridge's browser-open and log limits read clockMs through this hook. Tests move time
        // by adding to clockMs instead of waiting.
        js::set_clock([this] { return clockMs; });
    }
    // Clears the global hooks, the user and the session, so the next test starts without this
    // test's factory, clock or identity.
    void TearDown() override
    {
        web::ui::set_view_factory(nullptr);
        js::set_clock(nullptr);
        web::korrin::api::current_user::set(web::korrin::model::user());
        util::session::instance().set_sid("");
    }

    // Owns the temporary directory that holds service.ini and the environment variables set
    // through it, such as MORVIK_SERVICE_INI and the QT_QUICK_BACKEND cases below.
    testsupport::TempEnv env;
    // What the browser-open limit reads as now, in ms.
    qint64 clockMs = 1000000;
};

// The fully encoded form keeps percent-escapes such as %26 literal in comparisons. A blank view
// with nothing loaded reads "about:blank".
QString address(dlg& d)
{
    return d.page()->url().toString(QUrl::FullyEncoded);
}

} // namespace

// Checks what a page sees of the bridge: the properties js itself declares, in declaration order.
// Each must be readable, writable, final and have a notifier named after it plus "Changed"; coin,
// fishball, gender and roomId are int, the rest strings.
TEST_F(Web, BridgePublishesEighteenPropertiesThreeEventsAndEightSlots)
{
    js bridge(nullptr, nullptr);
    const QMetaObject* mo = bridge.metaObject();
    const char* names[] = {"toid",     "token",    "sid",      "cv",      "dev",    "sign",
                           "conn",     "osversion", "cid",     "rid",     "nickname", "coin",
                           "fishball", "portrait", "gender",   "roomId",  "mvnumber", "icode"};
    // propertyOffset skips the properties inherited from QObject, so 18 counts only those js
    // declares.
    ASSERT_EQ(mo->propertyCount() - mo->propertyOffset(), 18);
    for (int i = 0; i < 18; ++i) {
        const QMetaProperty p = mo->property(mo->propertyOffset() + i);
        EXPECT_STREQ(p.name(), names[i]);
        EXPECT_TRUE(p.isReadable() && p.isWritable() && p.hasNotifySignal() && p.isFinal()) << names[i];
        EXPECT_EQ(QByteArray(p.notifySignal().name()), QByteArray(names[i]) + "Changed");
        const bool number = QByteArray("coin fishball gender roomId").split(' ').contains(names[i]);
        EXPECT_EQ(p.type(), number ? QVariant::Int : QVariant::String) << names[i];
    }
    QStringList slotList;
    QStringList events;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // Only public slots are listed. Events are the signals with no parameters, so for the list
        // to hold exactly three names, every Changed notifier must carry an argument, as
        // ridChanged carries the new value.
        if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public)
            slotList << m.methodSignature();
        if (m.methodType() == QMetaMethod::Signal && m.parameterCount() == 0)
            events << m.methodSignature();
    }
    EXPECT_EQ(events, QStringList({"signal_login_success()", "signal_rich_changed()", "signal_logout()"}));
    EXPECT_EQ(slotList, QStringList({"close()", "setCurTitle(QString)", "set_sid(QString)", "updateRich()",
                                  "logout()", "share(QString)", "update_tasks()", "jlog(QString)"}));
}

TEST_F(Web, RefreshFillsTheUserAndInstallationAndNeverAnnouncesTheSignature)
{
    blank_view page(nullptr);
    page.load(QUrl(QString(kPages) + "pc/task/task.html"));
    js bridge(nullptr, &page);
    QSignalSpy sign(&bridge, &js::signChanged);
    QSignalSpy toid(&bridge, &js::toidChanged);
    QSignalSpy coin(&bridge, &js::coinChanged);
    QSignalSpy rid(&bridge, &js::ridChanged);
    // Called twice so the counts show that a refresh notifies even when nothing changed: toid and
    // coin each reach 2.
    bridge.refresh();
    bridge.refresh();

    EXPECT_EQ(bridge.toid(), "10001");
    EXPECT_EQ(bridge.token(), "sid-of-test");
    EXPECT_EQ(bridge.sid(), "sid-of-test");
    EXPECT_EQ(bridge.cv().toStdString(), web::korrin::api::cv());
    EXPECT_EQ(bridge.dev().toStdString(), web::korrin::api::dev());
    EXPECT_EQ(bridge.sign().toStdString(), web::korrin::api::sign());
    // The signature is checked to be 32 characters long.
    EXPECT_EQ(bridge.sign().size(), 32);
    EXPECT_EQ(bridge.conn().toStdString(), web::korrin::api::conn());
    EXPECT_EQ(bridge.osversion().toStdString(), web::korrin::api::osversion());
    // A refresh does not touch rid: it stays empty, and ridChanged and signChanged are never
    // emitted.
    EXPECT_EQ(bridge.cid(), "1");
    EXPECT_EQ(bridge.rid(), "");
    EXPECT_EQ(bridge.nickname(), "小明同学");
    EXPECT_EQ(bridge.coin(), 880);
    EXPECT_EQ(bridge.fishball(), 12);
    EXPECT_EQ(bridge.portrait(), "http://127.0.0.1:18601/avatar/portrait/10001.png");
    EXPECT_EQ(bridge.gender(), 2);
    EXPECT_EQ(bridge.mvnumber(), "60010001");
    EXPECT_EQ(bridge.icode(), "MV10001");
    // Announced at every refresh, changed or not; the signature never.
    EXPECT_EQ(toid.count(), 2);
    EXPECT_EQ(coin.count(), 2);
    EXPECT_EQ(sign.count(), 0);
    EXPECT_EQ(rid.count(), 0);
}

// A write through setProperty, as a page makes it, notifies only on an actual change. The second
// "r1" emits nothing, so rid counts 1, and the signal's argument is the new value.
TEST_F(Web, APageWritingAPropertyAnnouncesOnlyAChange)
{
    js bridge(nullptr, nullptr);
    QSignalSpy rid(&bridge, &js::ridChanged);
    QSignalSpy coin(&bridge, &js::coinChanged);
    EXPECT_TRUE(bridge.setProperty("rid", "r1"));
    EXPECT_TRUE(bridge.setProperty("rid", "r1"));
    EXPECT_TRUE(bridge.setProperty("coin", 5));
    EXPECT_EQ(rid.count(), 1);
    EXPECT_EQ(rid.at(0).at(0).toString(), "r1");
    EXPECT_EQ(coin.count(), 1);
    EXPECT_EQ(bridge.property("rid").toString(), "r1");
}

// sid, token, dev and sign read empty unless the page's address matches a configured host on
// scheme, host and port. In these cases a changed port or scheme is enough to fail. nickname reads
// the same on every page.
TEST_F(Web, SessionAndSignatureReadEmptyOnAPageOfAnotherHost)
{
    blank_view page(nullptr);
    js bridge(nullptr, &page);
    bridge.refresh();
    struct Case
    {
        const char* url;
        bool trusted;
    } cases[] = {
        {"http://127.0.0.1:18602/pc/task/task.html", true},
        {"http://127.0.0.1:18601/grant/auth/qr/login?x=1", true},
        {"http://127.0.0.1:18603/pc/task/task.html", false},   // another port
        {"https://127.0.0.1:18602/pc/task/task.html", false},  // another scheme
        {"http://evil.example/pc/task/task.html", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
    };
    // The bridge follows the page it was given. Each load changes what the getters return without
    // another refresh.
    for (const Case& c : cases) {
        page.load(QUrl(c.url));
        for (const char* name : {"sid", "token", "dev", "sign"})
            EXPECT_EQ(bridge.property(name).toString().isEmpty(), !c.trusted) << c.url << " " << name;
        // What is no secret stays readable.
        EXPECT_EQ(bridge.property("nickname").toString(), "小明同学") << c.url;
    }
}

// Every slot answers pages of kApi and kPages; set_sid answers only kApi. Both the page hosts and
// foreign hosts are covered.
TEST_F(Web, SlotsAnswerOnlyPagesOfTheConfiguredHosts)
{
    dlg owner(0, nullptr);
    auto* page = static_cast<blank_view*>(owner.page());
    js* bridge = owner.bridge();
    int refreshes = 0;
    // Replaces what update_tasks runs, so refreshes counts its calls.
    js::set_task_refresher([&] { ++refreshes; });
    UrlSink sink;
    // Sends share's http opens to the sink instead of the system browser.
    QDesktopServices::setUrlHandler("http", &sink, "open");
    QSignalSpy login(bridge, &js::signal_login_success);
    QSignalSpy rich(bridge, &js::signal_rich_changed);
    QSignalSpy logout(bridge, &js::signal_logout);

    struct Case
    {
        const char* url;
        bool answers; // the slots answer
        bool sid;    // set_sid answers
    } cases[] = {
        {"http://127.0.0.1:18601/grant/auth/qr/login?toid=0", true, true}, // the API host
        {"http://127.0.0.1:18602/pc/recharge/recharge.html", true, false}, // page host: no session from here
        {"http://evil.example:18602/pc/recharge/recharge.html", false, false},
        {"http://127.0.0.1:18604/", false, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        page->load(QUrl(c.url));
        // The session is reset to "before" each round, so a refused set_sid shows as an unchanged
        // session.
        util::session::instance().set_sid("before");
        login.clear();
        rich.clear();
        logout.clear();
        sink.opened.clear();
        refreshes = 0;
        // A minute per case keeps the browser-open limit out of the way. A share missing from a
        // trusted case can then only mean a host refusal, not the rate limit.
        clockMs += 60000;
        bridge->set_sid("from-page");
        bridge->updateRich();
        bridge->logout();
        bridge->share("http://share.example/x");
        bridge->update_tasks();
        // An answered jlog writes the text at warning level behind "jslog", which is what the
        // check below matches.
        bridge->jlog("hello");
        EXPECT_EQ(login.count(), c.sid ? 1 : 0) << c.url;
        EXPECT_EQ(util::session::instance().sid(), c.sid ? "from-page" : "before") << c.url;
        EXPECT_EQ(rich.count(), c.answers ? 1 : 0) << c.url;
        EXPECT_EQ(logout.count(), c.answers ? 1 : 0) << c.url;
        EXPECT_EQ(sink.opened.size(), c.answers ? 1 : 0) << c.url;
        EXPECT_EQ(refreshes, c.answers ? 1 : 0) << c.url;
        EXPECT_EQ(log.has(QtWarningMsg, "jslog" + QString("hello")), c.answers) << c.url;
        // A refusal is logged without the values the page sent.
        EXPECT_EQ(log.any("refused"), !c.sid) << c.url;
        EXPECT_FALSE(log.any("from-page")) << c.url;
    }
    QDesktopServices::unsetUrlHandler("http");
    js::set_task_refresher(nullptr);
}

TEST_F(Web, SetSidStoresTheSessionOrRefusesWhatIsNoSessionId)
{
    dlg owner(0, nullptr);
    static_cast<blank_view*>(owner.page())->load(QUrl(QString(kApi) + "grant/auth/qr/login?toid=0"));
    QSignalSpy login(owner.bridge(), &js::signal_login_success);
    QSignalSpy relayed(&owner, &dlg::signal_login_success);
    // Accepted ids are up to js::kMaxSidLength characters, including the empty text. Longer texts
    // and those holding CR/LF, NUL or an escape character are refused and leave the session as it
    // was.
    struct Case
    {
        QString sid;
        bool stored;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"", true}, // an empty text is stored like any other
        {QString(js::kMaxSidLength, 'a'), true},
        {QString(js::kMaxSidLength + 1, 'a'), false},
        {QString(1 << 20, 'a'), false},
        {"abc\r\nsid=evil", false},
        {QString("abc") + QChar(0) + "def", false},
        {"abc\x1b[2J", false},
    };
    for (const Case& c : cases) {
        // Resetting to "kept" each round lets a refusal show as the unchanged session.
        util::session::instance().set_sid("kept");
        login.clear();
        relayed.clear();
        owner.bridge()->set_sid(c.sid);
        // relayed counts the dialog's own signal_login_success, so each stored id must be
        // forwarded by the dialog as well as emitted by the bridge.
        EXPECT_EQ(login.count(), c.stored ? 1 : 0) << c.sid.size();
        EXPECT_EQ(relayed.count(), c.stored ? 1 : 0) << c.sid.size();
        EXPECT_EQ(QString::fromStdString(util::session::instance().sid()), c.stored ? c.sid : QString("kept"));
    }
}

TEST_F(Web, ShareOpensHttpAndHttpsOnlyAndIgnoresEmptyText)
{
    dlg owner(0, nullptr);
    static_cast<blank_view*>(owner.page())->load(QUrl(QString(kPages) + "pc/share/share.html"));
    UrlSink sink;
    // Handlers are registered for every scheme tried, so a wrongly opened file, ftp, mailto or
    // javascript URL would land in the sink and fail the size check.
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript"})
        QDesktopServices::setUrlHandler(scheme, &sink, "open");
    for (const char* url : {"", "http://a.example/1", "https://a.example/2", "file:///etc/passwd",
                            "ftp://a.example/x", "mailto:a@example.test", "javascript:alert(1)"}) {
        // Steps past the browser-open interval, so only the scheme or the empty text decides each
        // call.
        clockMs += 60000;
        owner.bridge()->share(url);
    }
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(sink.opened.size(), 2);
    EXPECT_EQ(sink.opened[0], QUrl("http://a.example/1"));
    EXPECT_EQ(sink.opened[1], QUrl("https://a.example/2"));
}

// A page that calls share in a loop starts the desktop's browser once per
// interval, not once per call; the refusals are logged without flooding.
TEST_F(Web, ShareOpensTheBrowserAtMostOncePerIntervalAndLogsRefusals)
{
    UrlSink sink;
    QDesktopServices::setUrlHandler("https", &sink, "open");
    LogCapture log;
    {
        dlg owner(0, nullptr);
        static_cast<blank_view*>(owner.page())->load(QUrl(QString(kPages) + "pc/share/share.html"));
        // 301 calls 5 ms apart span 1500 ms from the first to the last. Only the first opens, so
        // js::kBrowserOpenIntervalMs has to exceed 1500.
        for (int i = 0; i < 301; ++i) {
            owner.bridge()->share(QString("https://a.example/%1").arg(i));
            clockMs += 5; // 1.5 s in all
        }
    }
    EXPECT_EQ(sink.opened.size(), 1);
    // 300 calls are refused, yet only one "refused share" warning is expected; the rest are held
    // for a summary line.
    int refusalLines = 0;
    for (const auto& l : LogCapture::lines())
        if (l.first == QtWarningMsg && l.second.contains("refused share"))
            ++refusalLines;
    EXPECT_EQ(refusalLines, 1);
    // A new dialog is no new allowance.
    dlg next(0, nullptr);
    static_cast<blank_view*>(next.page())->load(QUrl(QString(kPages) + "pc/share/share.html"));
    next.bridge()->share("https://b.example/early");
    EXPECT_EQ(sink.opened.size(), 1);
    // Once the interval has passed, the next call opens, and the rest of the
    // burst is counted in one line.
    clockMs += js::kBrowserOpenIntervalMs;
    next.bridge()->share("https://b.example/later");
    ASSERT_EQ(sink.opened.size(), 2);
    EXPECT_EQ(sink.opened[1], QUrl("https://b.example/later"));
    EXPECT_TRUE(log.has(QtWarningMsg, "web bridge: refused 300 more browser opens"));
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(Web, JlogWritesThePageTextAsTextNeverAsAFormat)
{
    dlg owner(0, nullptr);
    static_cast<blank_view*>(owner.page())->load(QUrl(QString(kPages) + "pc/task/task.html"));
    // Control characters are escaped, format sequences stay literal, and the session id, sign and
    // dev are masked as ***. For the long text, 8<<20 is 8388608 characters; the first 2048 are
    // kept and 8388608 - 2048 = 8386560 are reported as cut.
    struct Case
    {
        QString text;
        QString logged;
    } cases[] = {
        {"page ready", "page ready"},
        {"%s%n%x %1", "%s%n%x %1"},
        {"two\r\nlines", "two\\r\\nlines"},
        {QString("bell") + QChar(7), "bell\\x07"},
        {"中文", "中文"},
        // One call cannot fill the disk: the text is cut, and says by how much.
        {QString(8 << 20, 'a'), QString(2048, 'a') + " ... [8386560 characters cut]"},
        // The client's own secrets, under whatever name the page gives them.
        {"s=" + QString::fromStdString(util::session::instance().sid()) + " x=" +
             QString::fromStdString(web::korrin::api::sign()) + " d=" + QString::fromStdString(web::korrin::api::dev()),
         "s=*** x=*** d=***"},
    };
    // A fresh capture per case, so has() sees only this call's lines. Each text is expected both
    // as a debug "js log: " line and as a warning "jslog" line.
    for (const Case& c : cases) {
        LogCapture log;
        owner.bridge()->jlog(c.text);
        EXPECT_TRUE(log.has(QtDebugMsg, "js log: " + c.logged)) << c.text.left(80).toStdString();
        EXPECT_TRUE(log.has(QtWarningMsg, "jslog" + c.logged)) << c.text.left(80).toStdString();
    }
}

// A page writing in a loop: each page gets so many lines a second (its own
// and the refusals of what it may not do), and one line counts the rest,
// when it writes again in a later second or when its dialog goes.
TEST_F(Web, APageLogsItsBudgetASecondAndOneLineForTheRest)
{
    // js::kLogLinesPerSecond caps one page's lines per second of the test clock, counting its jlog
    // texts and its refusals together.
    const int budget = js::kLogLinesPerSecond;
    auto count = [](const QString& part) {
        int n = 0;
        for (const auto& l : LogCapture::lines())
            n += l.second.contains(part) ? 1 : 0;
        return n;
    };
    LogCapture log;
    {
        dlg owner(0, nullptr);
        auto* page = static_cast<blank_view*>(owner.page());
        page->load(QUrl(QString(kPages) + "pc/task/task.html"));
        // 100 lines in one second: only budget lines of each form get through, and nothing is
        // summarised yet.
        for (int i = 0; i < 100; ++i)
            owner.bridge()->jlog(QString("a%1").arg(i));
        EXPECT_EQ(count("jsloga"), budget);
        EXPECT_EQ(count("js log: a"), budget);
        // 1000000 + 999 still lies in the same second, so "b" is dropped silently. One more
        // millisecond starts a new second: "c" brings the summary of 100 - budget + 1 drops, then
        // "c" itself.
        clockMs += 999; // still the same second
        owner.bridge()->jlog("b");
        EXPECT_EQ(count("jslogb"), 0);
        EXPECT_EQ(count("dropped"), 0);
        clockMs += 1;
        owner.bridge()->jlog("c");
        EXPECT_TRUE(log.has(QtWarningMsg, QString("web bridge: dropped %1 log lines of the page, over %2 a second")
                                              .arg(100 - budget + 1)
                                              .arg(budget)));
        EXPECT_TRUE(log.has(QtWarningMsg, "jslogc"));
        EXPECT_EQ(count("dropped"), 1);

        // Another page has a budget of its own, in the same second.
        dlg other(0, nullptr);
        static_cast<blank_view*>(other.page())->load(QUrl(QString(kPages) + "pc/task/task.html"));
        other.bridge()->jlog("d");
        EXPECT_TRUE(log.has(QtWarningMsg, "jslogd"));

        // A page of another host writes refusals, within the same budget.
        page->load(QUrl("http://evil.example/x.html"));
        clockMs += 1000;
        QSignalSpy logout(owner.bridge(), &js::signal_logout);
        for (int i = 0; i < 100; ++i)
            owner.bridge()->logout();
        EXPECT_EQ(logout.count(), 0);
        EXPECT_EQ(count("refused logout"), budget);
        EXPECT_EQ(count("dropped"), 1);
    } // the dialog goes: the rest is counted
    // Two summaries in all. The other dialog dropped nothing, so it adds no line when it goes.
    EXPECT_EQ(count("dropped"), 2);
    EXPECT_TRUE(log.has(QtWarningMsg, QString("web bridge: dropped %1 log lines of the page, over %2 a second")
                                          .arg(100 - budget)
                                          .arg(budget)));
}

// setCurTitle maps a known name to its title picture; "report" uses "report_title". Unknown names,
// the empty name and path-like text leave the style sheet as it was.
TEST_F(Web, CloseAndTitleReachTheOwningDialog)
{
    dlg owner(0, nullptr);
    auto* page = static_cast<blank_view*>(owner.page());
    owner.load_page(3);
    owner.show();
    ASSERT_TRUE(owner.isVisible());
    // spoils_bg is shown first so that each setCurTitle call can be seen to hide it.
    owner.form().spoils_bg->show();
    struct Case
    {
        const char* name;
        const char* picture; // nullptr: unchanged
    } cases[] = {{"doll_detail", "doll_detail"}, {"download", "download"}, {"game_record", "game_record"},
                 {"complain", "complain"},       {"invite", "invite"},     {"report", "report_title"},
                 {"report_title", nullptr},      {"", nullptr},            {"../../etc", nullptr}};
    for (const Case& c : cases) {
        const QString before = owner.form().title->styleSheet();
        owner.bridge()->setCurTitle(c.name);
        EXPECT_EQ(owner.form().title->styleSheet(),
                  c.picture ? "background:transparent;\nborder-image:url(:/web/images/web/" + QString(c.picture) + ".png);"
                            : before)
            << c.name;
        EXPECT_FALSE(owner.form().spoils_bg->isVisibleTo(&owner));
    }
    // close hides the owning dialog and unloads the page, leaving an empty URL.
    owner.bridge()->close();
    EXPECT_FALSE(owner.isVisible());
    EXPECT_TRUE(page->url().isEmpty());

    // Without an owner these do nothing.
    js alone(nullptr, page);
    page->load(QUrl(QString(kPages) + "pc/task/task.html"));
    alone.close();
    alone.setCurTitle("invite");
}

// Pages are drawn in software exactly when neither the engine nor Qt Quick
// will draw them through GL.
TEST(WebPageDrawing, SoftwareWhenQuickIsToldSoOrTheEngineHasNoGpu)
{
    // The arguments count only when the flags variable is unset (flagsSet false). "--disable-gpu"
    // must be a whole space-separated token, so "-compositing" and "gpux" don't match. A software
    // Quick backend forces software drawing, and "opengl" overrides the flags.
    const QStringList noArgs = {QStringLiteral("morvik32")};
    const QStringList gpuOffArgs = {QStringLiteral("morvik32"), QStringLiteral("--disable-gpu")};
    struct Case
    {
        const char* backend;
        const char* flags;
        bool flagsSet;
        const QStringList* args;
        bool software;
    } cases[] = {
        {"", "", false, &noArgs, false},
        {"", "--disable-gpu", true, &noArgs, true},
        {"", "  --foo   --disable-gpu  ", true, &noArgs, true},
        {"", "--disable-gpu-compositing", true, &noArgs, false},
        {"", "--disable-gpux", true, &noArgs, false},
        {"", "", false, &gpuOffArgs, true},
        // The environment's switches replace the arguments.
        {"", "--foo", true, &gpuOffArgs, false},
        {"software", "", false, &noArgs, true},
        {"softwarecontext", "", false, &noArgs, true},
        // A GL backend the user chose wins over the engine's switches.
        {"opengl", "--disable-gpu", true, &noArgs, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web::ui::pages_drawn_in_software(c.backend, c.flags, c.flagsSet, *c.args), c.software)
            << "backend '" << c.backend << "' flags '" << c.flags << "' args " << c.args->join(' ').toStdString();
}

// The client starts with raster windows only (no GL driver); the first web
// dialog whose view draws through GL lets windows hold GL content from its
// own window on. Pages drawn in software keep every window raster.
TEST_F(Web, AWebDialogAllowsGlWindowsFromItsOwnOnOnlyWhenPagesUseGl)
{
    // Saved because the attribute is process-wide and is set and cleared per case below.
    const bool before = QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets);
    struct Case
    {
        const char* backend;
        const char* flags;
        bool raster;
    } cases[] = {
        {"", "", false},
        {"", "--disable-gpu", true},
        {"software", "", true},
        {"", "--disable-gpu-compositing", false},
    };
    for (const Case& c : cases) {
        // The dialog's constructor decides, so the variables are set before it runs.
        // ForceRasterWidgets is set again each round, so a cleared flag means that dialog allowed
        // GL.
        env.set("QT_QUICK_BACKEND", c.backend);
        env.set("QMLSCENE_DEVICE", "");
        env.set("QTWEBENGINE_CHROMIUM_FLAGS", c.flags);
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
        {
            dlg d(0, nullptr);
            EXPECT_EQ(QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets), c.raster)
                << "backend '" << c.backend << "' flags '" << c.flags << "'";
        }
    }
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, before);
}

TEST_F(Web, EveryDialogStartsWithoutCookiesAndPublishesTheBridgeAsMorvik)
{
    // The first constructor argument becomes the bridge's roomId.
    dlg d(107, nullptr);
    auto* page = static_cast<blank_view*>(d.page());
    // Cookies are reset once per dialog, and the bridge is attached to the page under the name
    // "morvik".
    EXPECT_EQ(page->cookieResets(), 1);
    EXPECT_EQ(page->attached(), d.bridge());
    EXPECT_EQ(page->attachedName(), "morvik");
    EXPECT_EQ(d.bridge()->roomId(), 107);
    EXPECT_EQ(d.size(), QSize(657, 447));
    EXPECT_EQ(d.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_EQ(address(d), "about:blank");
    EXPECT_FALSE(d.form().spoils_bg->isVisibleTo(&d));

    // The room follows the main window's choice, announced even when unchanged.
    QSignalSpy room(d.bridge(), &js::roomIdChanged);
    // Unlike a page's setProperty, the main window's room change notifies even when the value is
    // the same, so two calls give 2.
    d.slot_roomid_changed(108);
    d.slot_roomid_changed(108);
    EXPECT_EQ(d.bridge()->roomId(), 108);
    EXPECT_EQ(room.count(), 2);
}

// Kind, address without the host, layout height, title picture, spoils
// background, view geometry.
struct PageCase
{
    // kind is the load_page argument. The expected view is the form's view geometry; height is the
    // dialog's.
    int kind;
    QString path; // after the page host; "" = nothing loaded
    int height;
    QString title;
    bool spoils;
    QRect view;
};

// Kinds 0 and 14 show spoils_bg and move the view to 22,73. Kinds 16 and 99 load nothing but still
// get the none_title picture. Kind 9's uid is empty because no share uid was set.
TEST_F(Web, PageTableForASignedInUser)
{
    const QString t = QString::number(kNow);
    const PageCase cases[] = {
        {0, "pc/trophy/spoils.html?" + t, 484, "my_spoils", true, {22, 73, 618, 380}},
        {1, "pc/spoils/report.html?" + t, 484, "none_title", false, {32, 64, 618, 380}},
        {2, "pc/manage/manage.html?" + t, 484, "wawa_manage", false, {32, 64, 618, 380}},
        {3, "pc/task/task.html?" + t, 484, "task", false, {32, 64, 618, 380}},
        {4, "pc/invite/invite.html?" + t, 484, "invite", false, {32, 64, 618, 380}},
        {5, "pc/market/market.html?" + t, 484, "fish_ball_market", false, {32, 64, 618, 380}},
        {7, "pc/center/center.html?" + t, 484, "personal_center", false, {32, 64, 618, 380}},
        {9, "pc/share/share.html?shareTime=" + t + "&uid=&" + t, 484, "share_goload", false, {32, 64, 618, 380}},
        {10, "pc/download/download.html?type=3&" + t, 484, "download", false, {32, 64, 618, 380}},
        {11, "pc/recharge/recharge.html?" + t, 484, "recharse", false, {32, 64, 618, 380}},
        {13, "pc/signin/signin.html?" + t, 484, "presignin", false, {32, 64, 618, 380}},
        {14, "pc/trophy/spoils.html?uid=20002&nickname=%E5%B0%8F%20%26%3D%23&" + t, 484, "othersspoils", true,
         {22, 73, 618, 380}},
        {16, "", 484, "none_title", false, {32, 64, 618, 380}},
        {99, "", 484, "none_title", false, {32, 64, 618, 380}},
    };
    for (const PageCase& c : cases) {
        dlg d(0, nullptr);
        // A fixed clock per dialog makes the cache breaker predictable. set_others feeds kind 14:
        // its nickname is percent-encoded, so &, = and # cannot split the query.
        d.set_clock([] { return kNow; });
        d.set_others(20002, "小 &=#");
        d.load_page(c.kind);
        EXPECT_EQ(address(d), c.path.isEmpty() ? QString("about:blank") : kPages + c.path) << c.kind;
        EXPECT_EQ(d.height(), c.height) << c.kind;
        EXPECT_EQ(d.form().title->styleSheet(),
                  "background:transparent;\nborder-image:url(:/web/images/web/" + c.title + ".png);")
            << c.kind;
        EXPECT_TRUE(d.form().title->isVisibleTo(&d)) << c.kind;
        EXPECT_EQ(d.form().spoils_bg->isVisibleTo(&d), c.spoils) << c.kind;
        EXPECT_EQ(d.form().view->geometry(), c.view) << c.kind;
        EXPECT_EQ(d.form().border->styleSheet(), "background:transparent;\nborder-image:url(:/web/images/web/border.png);");
    }
}

// With set_share_uid, kind 9 fills uid=10001 between shareTime and the cache breaker.
TEST_F(Web, TheSharePageCarriesTheUidWhenThereIsOne)
{
    dlg d(0, nullptr);
    d.set_clock([] { return kNow; });
    d.set_share_uid(10001);
    d.load_page(9);
    EXPECT_EQ(address(d), QString(kPages) + "pc/share/share.html?shareTime=1513641600&uid=10001&1513641600");
}

// Kind 15 builds on hosts/service: chat/h5/index.html with sysNum set to service/account,
// source=2, then the cache breaker. Its view is smaller, 583x352.
TEST_F(Web, CustomerServiceIsTheProvidersChatPage)
{
    dlg d(0, nullptr);
    d.set_clock([] { return kNow; });
    d.load_page(15);
    EXPECT_EQ(address(d), "http://chat.example.test/chat/h5/index.html?sysNum=0123456789abcdef0123456789abcdef"
                          "&source=2&1513641600");
    EXPECT_EQ(d.form().view->geometry(), QRect(32, 64, 583, 352));
    EXPECT_EQ(d.form().title->styleSheet(), "background:transparent;\nborder-image:url(:/web/images/web/service.png);");
}

// For a signed-in user, kinds 8 and 12 leave the address, the default height of 447, the view and
// the title as built.
TEST_F(Web, KindsEightAndTwelveChangeNothing)
{
    for (int kind : {8, 12}) {
        dlg d(0, nullptr);
        const QRect view = d.form().view->geometry();
        const QString title = d.form().title->styleSheet();
        d.load_page(kind);
        EXPECT_EQ(address(d), "about:blank");
        EXPECT_EQ(d.height(), 447);
        EXPECT_EQ(d.form().view->geometry(), view);
        EXPECT_EQ(d.form().title->styleSheet(), title);
    }
}

// With no user and no session, every kind tried, even 8 and 99, opens kApi's QR log-in page with
// common_query and the cache breaker. That query carries a sign item, and the layout grows to 640
// high with no title.
TEST_F(Web, LoggedOutEveryKindOpensTheQrLogInPage)
{
    web::korrin::api::current_user::set(web::korrin::model::user());
    util::session::instance().set_sid("");
    for (int kind : {0, 3, 6, 8, 11, 14, 15, 99}) {
        dlg d(0, nullptr);
        d.set_clock([] { return kNow; });
        d.load_page(kind);
        const QString url = address(d);
        const QString expected = QString(kApi) + "grant/auth/qr/login?" +
                                 QString::fromStdString(web::korrin::api::common_query()) + "&1513641600";
        EXPECT_EQ(url, expected) << kind;
        EXPECT_TRUE(url.contains("&sign=")) << kind;
        EXPECT_EQ(d.height(), 640) << kind;
        EXPECT_FALSE(d.form().title->isVisibleTo(&d)) << kind;
        EXPECT_EQ(d.form().view->geometry(), QRect(53, 45, 540, 530)) << kind;
        EXPECT_EQ(d.form().close->geometry(), QRect(614, 0, 42, 42)) << kind;
        EXPECT_EQ(d.form().border->geometry(), QRect(0, 10, 644, 623)) << kind;
        EXPECT_EQ(d.form().border->styleSheet(),
                  "background:transparent;\nborder-image:url(:/web/images/web/login_bg.png);");
    }
}

// open_url refreshes the bridge first, so the coin changed on the user is read back as 990 with
// one notification. The cache breaker follows "?" on a bare address and "&" after an existing
// query.
TEST_F(Web, OpenUrlRefreshesTheBridgeAndAddsTheCacheBreaker)
{
    dlg d(0, nullptr);
    d.set_clock([] { return kNow; });
    QSignalSpy coin(d.bridge(), &js::coinChanged);
    web::korrin::api::current_user::get().rich.coin = 990;
    d.open_url("http://127.0.0.1:18602/a.html");
    EXPECT_EQ(address(d), "http://127.0.0.1:18602/a.html?1513641600");
    EXPECT_EQ(d.bridge()->coin(), 990);
    EXPECT_EQ(coin.count(), 1);
    d.open_url("http://127.0.0.1:18602/a.html?x=1");
    EXPECT_EQ(address(d), "http://127.0.0.1:18602/a.html?x=1&1513641600");
}

// The result page carries status success or fail, the order id percent-encoded ("a&b" becomes
// "a%26b") and the room picture's address encoded as url. Each status has its own title picture.
TEST_F(Web, TheGameResultPageNamesTheOrderAndTheRoomPicture)
{
    dlg d(0, nullptr);
    d.set_clock([] { return kNow; });
    d.set_room_image_url("http://127.0.0.1:18601/image/doll/3.png");
    d.load_game_result(true, "20171219120000100001");
    EXPECT_EQ(address(d), QString(kPages) + "pc/ticking/ticking.html?status=success&orderId=20171219120000100001"
                                            "&url=http%3A%2F%2F127.0.0.1%3A18601%2Fimage%2Fdoll%2F3.png&1513641600");
    EXPECT_EQ(d.form().title->styleSheet(),
              "background:transparent;\nborder-image:url(:/web/images/web/share_success_title.png);");
    d.load_game_result(false, "a&b");
    EXPECT_TRUE(address(d).contains("?status=fail&orderId=a%26b&url="));
    EXPECT_EQ(d.form().title->styleSheet(),
              "background:transparent;\nborder-image:url(:/web/images/web/share_fail_title.png);");
}

#include "tst_web_bridge.moc"
