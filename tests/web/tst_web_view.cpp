// The web dialog with the real browser engine (under Xvfb): the stand-in
// service's QR log-in page hands a session to the client over QWebChannel,
// and a page of another host reaches the bridge but is refused.
#include "wait_for.h"
#include "api/current_user.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "local_http_server.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/web/dlg.h"
#include "windows/web/js.h"
#include "windows/web/view_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

namespace {

QVariant evaluate(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    waitFor([&] { return done; }, 10000);
    return result;
}

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

} // namespace

TEST(WebView, QrLogInPageStoresTheSessionAndAForeignPageIsRefused)
{
    morvik_init_resources();
    testsupport::TempEnv env;
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning()) << service.errorOutput().toStdString();
    const QString ini = env.root() + "/service.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", service.baseUrl());
        s.setValue("hosts/page", service.baseUrl());
        s.sync();
    }
    env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
    util::service::reload();
    util::session::instance().set_sid("");
    web::korrin::api::current_user::set(web::korrin::model::user());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logLines() << text; });

    EXPECT_FALSE(web::ui::view_library_loaded());
    web::ui::dlg d(0, nullptr);
    ASSERT_TRUE(web::ui::view_library_loaded());
    auto* view = qobject_cast<QWebEngineView*>(d.form().view);
    ASSERT_NE(view, nullptr);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QSignalSpy login(&d, &web::ui::dlg::signal_login_success);

    // Logged out, any page is the QR log-in page.
    d.load_page(3);
    d.show();
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty() && view->url().path() == "/grant/auth/qr/login"; }, 30000));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    // The page got the bridge and the QR picture decoded.
    ASSERT_TRUE(waitFor([&] { return logLines().contains("jslog" + QString("page ready: /grant/auth/qr/login")); },
                        15000));
    EXPECT_EQ(evaluate(view, "document.getElementById('qr').naturalWidth > 100").toBool(), true);

    // A cookie the page sets lives only as long as its dialog.
    EXPECT_EQ(evaluate(view, "document.cookie = 'seen=1; max-age=3600'; document.cookie").toString(), "seen=1");

    // The page's scan button: the service makes a session, the page calls set_sid.
    evaluate(view, "document.getElementById('scan').click(); true");
    ASSERT_TRUE(waitFor([&] { return login.count() == 1; }, 15000));
    const std::string sid = util::session::instance().sid();
    EXPECT_EQ(sid.size(), 32u);
    const auto recorded = service.control("recorded", {{"path", "pc/qr/scan"}});
    EXPECT_EQ(recorded["requests"].size(), 1u);

    // A page of another host: it reaches the bridge, reads no session and
    // cannot store one.
    testsupport::LocalHttpServer foreign;
    foreign.server().Get("/evil.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><script src='qrc:///qtwebchannel/qwebchannel.js'></script><script>"
                        "new QWebChannel(qt.webChannelTransport, function(c){ var m = c.objects.morvik;"
                        " document.title = 'sid=' + m.sid + ';sign=' + m.sign + ';nick=' + m.nickname + ';';"
                        " m.set_sid('evil-session'); m.logout(); });</script></body></html>",
                        "text/html");
    });
    ASSERT_TRUE(foreign.start());
    QSignalSpy logout(&d, &web::ui::dlg::signal_logout);
    logLines().clear();
    d.open_url(QString::fromStdString(foreign.base_url()) + "evil.html");
    ASSERT_TRUE(waitFor([&] { return view->title().startsWith("sid="); }, 15000));
    EXPECT_EQ(view->title(), "sid=;sign=;nick=;");
    ASSERT_TRUE(waitFor([&] { return logLines().filter("refused logout").size() == 1; }, 10000));
    EXPECT_EQ(logLines().filter("refused set_sid").size(), 1);
    EXPECT_EQ(util::session::instance().sid(), sid);
    EXPECT_EQ(login.count(), 1);
    EXPECT_EQ(logout.count(), 0);
    qInstallMessageHandler(nullptr);
    d.close_page();
    EXPECT_FALSE(d.isVisible());

    // The next dialog starts without the cookie of the first.
    web::ui::dlg next(0, nullptr);
    auto* nextView = qobject_cast<QWebEngineView*>(next.form().view);
    ASSERT_NE(nextView, nullptr);
    QSignalSpy nextLoaded(nextView, &QWebEngineView::loadFinished);
    next.open_url(service.baseUrl() + "pc/download/download.html");
    next.show();
    ASSERT_TRUE(waitFor([&] { return !nextLoaded.isEmpty() && nextView->url().path() == "/pc/download/download.html"; },
                        20000));
    EXPECT_EQ(evaluate(nextView, "document.cookie").toString(), "");
}

int main(int argc, char** argv)
{
    // WebEngine shares GL contexts with the widgets; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
