// A page that calls the bridge in a loop, with the real browser engine (under
// Xvfb) and the main window against the stand-in service: each kind of
// request goes out once while it is on its way and once more after it, every
// call is answered by what the service says last, and the log keeps to the
// page's budget with one line for the rest.
#include "wait_for.h"
#include "api/current_user.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "local_http_server.h"
#include "mainwindow/MainWindowForm.h"
#include "mainwindow/MessageDataFile.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/FontLabel.h"
#include "windows/web/dlg.h"
#include "windows/web/js.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

constexpr int kCalls = 500; // of each kind, in one loop of the page

// What reaches the program log, from any thread. A standard mutex, so the
// thread sanitizer sees the hand-off.
std::mutex logMutex;
QStringList& logged()
{
    static QStringList lines;
    return lines;
}

QStringList logLines()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return logged();
}

int linesWith(const QString& part)
{
    return logLines().filter(part).size();
}

void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logged() << text;
}

// Puts back the bridge's clock and the log handler however the test ends.
struct Restore
{
    ~Restore()
    {
        qInstallMessageHandler(nullptr);
        // A line being added on another thread is added before the test ends.
        std::lock_guard<std::mutex> lock(logMutex);
        web::ui::js::set_clock(nullptr);
    }
};

int requestsFor(testsupport::StandinService& service, const std::string& path)
{
    return int(service.control("recorded", {{"path", path}}).value("requests", nlohmann::json::array()).size());
}

std::string floodPage()
{
    return "<html><body><script src='qrc:///qtwebchannel/qwebchannel.js'></script><script>"
           "new QWebChannel(qt.webChannelTransport, function(c){ var m = c.objects.morvik;"
           " for (var i = 0; i < " +
           std::to_string(kCalls) +
           "; ++i) { m.updateRich(); m.update_tasks(); m.jlog('flood ' + i); }"
           // Reaches the client after every call of the loop.
           " m.rid = 'done'; window.morvik = m; });</script></body></html>";
}

} // namespace

TEST(WebFlood, APageCallingInALoopGetsOneRequestMoreOfEachKindAndABoundedLog)
{
    morvik_init_resources();
    testsupport::TempEnv env{testsupport::TempEnv::DataHome::Program};
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning()) << service.errorOutput().toStdString();
    // The page comes from a page host of the test's own, so the loop is the test's.
    testsupport::LocalHttpServer pages;
    pages.server().Get("/pc/task/task.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(floodPage(), "text/html");
    });
    ASSERT_TRUE(pages.start());
    const QString ini = env.root() + "/service.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", service.baseUrl());
        s.setValue("hosts/page", QString::fromStdString(pages.base_url()));
        s.setValue("hosts/avatar", service.baseUrl() + "avatar/");
        s.setValue("hosts/image", service.baseUrl() + "image/");
        s.sync();
    }
    env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
    util::service::reload();
    QDir().mkpath(MessageDataFile::instance()->folderPath());

    const std::string sid = service.control("login", {{"uid", 10001}}).value("sid", "");
    ASSERT_FALSE(sid.empty());
    util::session::instance().set_sid(sid);
    std::unique_ptr<ULKMainDialog> w(new ULKMainDialog);
    w->initSubAreas();
    ASSERT_TRUE(waitFor([&] { return w->form().userNameLabel->text() == "小明同学"; }, 20000));
    ASSERT_TRUE(waitFor([&] { return w->taskTips() && w->taskTips()->styleSheet().contains("tips/2.png"); }));
    // The room chosen at start asks for the balance, and once more 3 s on.
    ASSERT_TRUE(waitFor([&] { return requestsFor(service, "user/rich/info") >= 2; }, 20000));
    waitFor([] { return false; }, 500);
    const int rich0 = requestsFor(service, "user/rich/info");
    const int tasks0 = requestsFor(service, "task/mission/lists");
    EXPECT_EQ(w->form().coinNumberLabel->text(), "880");

    // The service changes meanwhile: a payment booked, a task collected. The
    // first request of each kind is held and then fails, so only a request
    // made after it can tell the window.
    httplib::Client peer("127.0.0.1", service.port());
    const auto collected = peer.Post("/pc/task/collect", "sid=" + sid + "&name=%E6%AF%8F%E6%97%A5%E7%99%BB%E5%BD%95",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(collected && collected->status == 200);
    ASSERT_NE(collected->body.find("\"code\":0"), std::string::npos) << collected->body;
    service.control("user", {{"uid", 10001}, {"coin", 1500}});
    service.control("script", {{"path", "user/rich/info"}, {"delay_ms", 5000}, {"code", 7}});
    service.control("script", {{"path", "task/mission/lists"}, {"delay_ms", 5000}, {"status", 500}});

    // One second of the page's log budget for the whole loop.
    qint64 clockMs = 5000000;
    Restore restore;
    web::ui::js::set_clock([&] { return clockMs; });
    qInstallMessageHandler(capture);

    w->openWebDialog();
    QPointer<web::ui::dlg> page = w->webPage();
    ASSERT_TRUE(page);
    auto* view = qobject_cast<QWebEngineView*>(page->form().view);
    ASSERT_NE(view, nullptr);
    page->load_page(3);
    page->show();
    ASSERT_TRUE(waitFor([&] { return page->bridge()->rid() == "done"; }, 30000)) << "the page's loop never ended";
    // Every call has reached the client while the first of each kind waits.
    ASSERT_TRUE(waitFor([&] {
        return requestsFor(service, "user/rich/info") > rich0 && requestsFor(service, "task/mission/lists") > tasks0;
    }));
    EXPECT_EQ(requestsFor(service, "user/rich/info"), rich0 + 1);
    EXPECT_EQ(requestsFor(service, "task/mission/lists"), tasks0 + 1);
    EXPECT_EQ(w->form().coinNumberLabel->text(), "880") << "a reply came before the loop ended";

    // Answered: the one request after the held one brings what the service
    // says now.
    EXPECT_TRUE(waitFor([&] { return w->form().coinNumberLabel->text() == "1500"; }, 15000));
    EXPECT_TRUE(waitFor([&] { return w->taskTips()->styleSheet().contains("tips/1.png"); }, 15000));
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(requestsFor(service, "user/rich/info"), rich0 + 2);
    EXPECT_EQ(requestsFor(service, "task/mission/lists"), tasks0 + 2);

    // The log: the budget's lines, and when the page writes again a second
    // later, one line for the rest before its own.
    EXPECT_EQ(linesWith("jslogflood "), web::ui::js::kLogLinesPerSecond);
    EXPECT_EQ(linesWith("js log: flood "), web::ui::js::kLogLinesPerSecond);
    EXPECT_EQ(linesWith("dropped"), 0);
    clockMs += 1000;
    view->page()->runJavaScript("window.morvik.jlog('after');");
    ASSERT_TRUE(waitFor([&] { return logLines().contains("jslogafter"); }));
    const QStringList dropped = logLines().filter("dropped");
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(dropped[0].contains(QString(" %1 ").arg(kCalls - web::ui::js::kLogLinesPerSecond)))
        << dropped[0].toStdString();
    EXPECT_LT(logLines().indexOf(dropped[0]), logLines().indexOf("jslogafter"));
    // Everything the page made the bridge write: its budget twice over (a
    // debug and a warning line each), the count of the rest, its last line.
    const QStringList fromPage = logLines().filter(QRegularExpression("^(js log: |jslog|web bridge: )"));
    EXPECT_EQ(fromPage.size(), 2 * web::ui::js::kLogLinesPerSecond + 1 + 2) << fromPage.join('\n').toStdString();
    int bytes = 0;
    for (const QString& line : fromPage)
        bytes += line.size();
    EXPECT_LT(bytes, 4 * 1024);

    page->close_page();
    w.reset();
    util::session::instance().set_sid("");
    web::korrin::api::current_user::set(web::korrin::model::user());
}

int main(int argc, char** argv)
{
    // WebEngine shares GL contexts with the widgets; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
