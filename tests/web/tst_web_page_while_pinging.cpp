// The first web page opens while the network test pings on its own thread,
// as when 登录 is clicked a few seconds after the start: the page's set-up
// changes the environment on the GUI thread (the GL setting, the browser
// engine's own variables) while pings are being started. Built with the
// thread sanitizer this shows any ping reading the environment meanwhile.
#include "foundation/NetWorkTest.h"
#include "platform/linux/ping_places.h"
#include "wait_for.h"
#include "windows/web/view_loader.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

TEST(WebPageWhilePinging, TheFirstPageOpensWhilePingsStart)
{
    // A ping that answers at once, where the system's is looked for.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile ping(dir.filePath("ping"));
        ASSERT_TRUE(ping.open(QIODevice::WriteOnly));
        ping.write("#!/bin/sh\n"
                   "echo '4 packets transmitted, 4 received, 0% packet loss, time 3004ms'\n"
                   "echo 'rtt min/avg/max/mdev = 0.051/0.070/12.5/0.013 ms'\n");
        ping.close();
        ping.setPermissions(ping.permissions() | QFile::ExeOwner);
    }
    platform::net::use_ping_folders({QFile::encodeName(dir.path()).toStdString()});

    // Pings every few milliseconds.
    NetWorkTest* test = NetWorkTest::startOnOwnThread("service.example", 20);
    QObject receiver;
    std::atomic<int> best{0};
    int grades = 0;
    QObject::connect(test, &NetWorkTest::sendNetWorkStatus, &receiver, [&](NetWorkStatus s) {
        ++grades;
        if (s == NetWorkBest)
            ++best;
    });
    ASSERT_TRUE(waitFor([&] { return best >= 3; }, 20000)) << "the fake ping never graded the line";

    const int before = grades;
    QWidget pageWindow;
    pageWindow.resize(400, 300);
    std::unique_ptr<web::ui::view_port> view(web::ui::make_view(&pageWindow));
    QSignalSpy loaded(view->widget(), SIGNAL(loadFinished(bool)));
    view->widget()->resize(400, 300);
    pageWindow.show();
    view->load(QUrl("data:text/html,<body style='background:%23ff0000'>page</body>"));
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }, 60000));
    EXPECT_TRUE(loaded.first().at(0).toBool());
    ASSERT_TRUE(web::ui::view_library_loaded());
    // Pings went on while the page opened, and after. On a loaded machine a
    // ping still running at the next tick is ended and graded as such: any
    // grade counts here.
    const int during = grades;
    EXPECT_GT(during, before);
    EXPECT_TRUE(waitFor([&] { return grades > during + 2; }, 30000));

    view.reset();
    test->stop();
    platform::net::use_ping_folders({});
}

int main(int argc, char** argv)
{
    // As the client starts: raster windows, nothing shared before the app.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
