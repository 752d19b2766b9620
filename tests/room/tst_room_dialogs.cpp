// The gift-download popup with its fetched download code.
#include "api/http/transport.h"
#include "api/image.h"
#include "foundation/service_config.h"
#include "local_http_server.h"
#include "resources/morvik_resources.h"
#include "temp_env.h"
#include "windows/DowngiftDialog.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Each test points the image host at a local server of its own through useImageHost, then builds
// DowngiftDialog instances and watches which picture they show.
class GiftDialog : public ::testing::Test
{
protected:
    void SetUp() override { morvik_init_resources(); }
    // Tests replace the static clock with a lambda that captures a local variable, so it is put
    // back on real time here; otherwise later dialogs would call a lambda whose captures are gone.
    void TearDown() override { DowngiftDialog::clock = [] { return QDateTime::currentSecsSinceEpoch(); }; }

    // Writes hosts/image into a settings file under the temporary environment, points
    // MORVIK_SERVICE_INI at it and reloads the service config, so only dialogs built after this
    // call use the new base.
    void useImageHost(const QString& base)
    {
        const QString ini = env.root() + "/service.ini";
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("hosts/image", base);
        // The file must be flushed before reload reads it.
        s.sync();
        env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
    }
    testsupport::TempEnv env;
};

// The fallback picture as the dialog should show it: stretched to 58x58 without keeping aspect,
// then converted to ARGB32 so it compares equal to the shown picture after the same conversion.
QImage scaledBuiltIn()
{
    return QImage(":/mw/images/mw/download_ulk.png")
        .scaled(58, 58, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

TEST_F(GiftDialog, FetchedCodeIsShownAtFiftyEightAndEachSecondAsksAnewAddress)
{
    testsupport::LocalHttpServer server;
    // The handler runs on the server's thread, so the hit count is atomic and the query list is
    // guarded by the mutex.
    std::atomic<int> hits{0};
    QStringList queries;
    std::mutex m;
    server.server().Get("/image/morvik", [&](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        {
            std::lock_guard<std::mutex> lock(m);
            queries << QString::fromStdString(req.target);
        }
        // A 120x90 magenta picture: the dialog must stretch it to 58x58, so its centre pixel at
        // 29,29 stays magenta.
        QImage image(120, 90, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        res.set_content(bytes.toStdString(), "image/png");
    });
    ASSERT_TRUE(server.start());
    useImageHost(QString::fromStdString(server.base_url()) + "image/");

    // With a fixed clock, each dialog appends the current second as the query, giving 1700000000
    // for the first and 1700000001 for the next, so the two addresses differ.
    qint64 second = 1700000000;
    DowngiftDialog::clock = [&] { return second; };
    DowngiftDialog first(nullptr);
    second += 1;
    DowngiftDialog next(nullptr);
    EXPECT_EQ(first.requestedAddress(), QString::fromStdString(server.base_url()) + "image/morvik?1700000000");
    EXPECT_EQ(next.requestedAddress(), QString::fromStdString(server.base_url()) + "image/morvik?1700000001");
    for (DowngiftDialog* d : {&first, &next}) {
        QSignalSpy shown(d, &DowngiftDialog::pictureShown);
        // The picture may already be shown before the spy exists, so the wait is only needed when
        // it is still null.
        ASSERT_TRUE(!d->shownPicture().isNull() || shown.wait(10000));
        EXPECT_EQ(d->shownPicture().size(), QSize(58, 58));
        EXPECT_EQ(d->shownPicture().toImage().pixelColor(29, 29), QColor(Qt::magenta));
        EXPECT_EQ(d->downloadApp()->pixmap(Qt::ReturnByValue).size(), QSize(58, 58));
    }
    EXPECT_EQ(hits.load(), 2);
    std::lock_guard<std::mutex> lock(m);
    // The two requests may reach the server in either order.
    queries.sort();
    EXPECT_EQ(queries, (QStringList{"/image/morvik?1700000000", "/image/morvik?1700000001"}));
}

TEST_F(GiftDialog, NoNetworkOrNoPictureShowsTheBuiltInCode)
{
    testsupport::LocalHttpServer server;
    server.server().Get("/image/morvik", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>oops</html>", "text/html");
    });
    ASSERT_TRUE(server.start());
    // This host answers with HTML instead of a picture.
    const QString bad = QString::fromStdString(server.base_url()) + "image/";
    // A port nobody listens on: the server's own, once stopped.
    testsupport::LocalHttpServer gone;
    ASSERT_TRUE(gone.start());
    const QString closed = QString::fromStdString(gone.base_url()) + "image/";
    // Once stopped, its port refuses connections, which stands for no network.
    gone.stop();
    for (const QString& host : {bad, closed}) {
        useImageHost(host);
        DowngiftDialog d(nullptr);
        QSignalSpy shown(&d, &DowngiftDialog::pictureShown);
        ASSERT_TRUE(shown.wait(12000)) << host.toStdString();
        EXPECT_EQ(d.shownPicture().toImage().convertToFormat(QImage::Format_ARGB32), scaledBuiltIn());
    }
}

// The drawn frame is where the code goes, and the caption keeps clear of
// the bubble's border.
TEST_F(GiftDialog, CodeSitsInItsFrameAndTheCaptionInsideTheBubble)
{
    testsupport::LocalHttpServer gone;
    ASSERT_TRUE(gone.start());
    useImageHost(QString::fromStdString(gone.base_url()) + "image/");
    gone.stop();
    DowngiftDialog d(nullptr);
    QSignalSpy shown(&d, &DowngiftDialog::pictureShown);
    ASSERT_TRUE(shown.wait(12000));
    d.show();
    // Rendering the shown dialog lets the test read real pixel colours around the code label.
    const QImage shot = d.grab().toImage();
    const QRect code = d.findChild<QLabel*>("download_app")->geometry();
    ASSERT_EQ(code, QRect(69, 77, 58, 58));
    // 4 px outside the code on every side: the frame's cream, not the bubble.
    const QPoint around[] = {{code.left() - 4, code.center().y()}, {code.right() + 4, code.center().y()},
                             {code.center().x(), code.top() - 4}, {code.center().x(), code.bottom() + 4}};
    for (const QPoint& p : around) {
        const QColor c = shot.pixelColor(p);
        EXPECT_EQ(c.alpha(), 255) << p.x() << "," << p.y();
        EXPECT_GT(c.lightness(), 200) << p.x() << "," << p.y() << " " << c.name().toStdString();
    }
    // The bubble's border runs down the left at x 30 to 34 (its picture
    // starts at 30); the caption's first stroke starts right of it.
    const QImage caption(":/mw/images/mw/download_app.png");
    const QRect at = d.findChild<QLabel*>("download_label")->geometry();
    // first ends as the leftmost column holding any non-transparent pixel; it stays at the width
    // if the caption is fully transparent.
    int first = caption.width();
    for (int y = 0; y < caption.height(); ++y)
        for (int x = 0; x < caption.width(); ++x)
            if (qAlpha(caption.pixel(x, y)) > 0)
                first = qMin(first, x);
    // The border's last column is 34, so the caption's first stroke must start at 36 or further
    // right.
    EXPECT_GE(at.x() + first, 36);
}

TEST_F(GiftDialog, ClosedBeforeTheReplyIsNotCalledBack)
{
    testsupport::LocalHttpServer server;
    server.server().Get("/image/morvik", [](const httplib::Request&, httplib::Response& res) {
        // The 300 ms delay makes the reply arrive after the dialog has already been deleted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(server.start());
    useImageHost(QString::fromStdString(server.base_url()) + "image/");
    // Building the dialog registers exactly one pending image request, and deleting it must remove
    // that request again.
    const size_t before = web::korrin::image::pending();
    auto* d = new DowngiftDialog(nullptr);
    EXPECT_EQ(d->size(), QSize(242, 185));
    EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(web::korrin::image::pending(), before + 1);
    delete d;
    // The request is forgotten: the late reply finds nobody to call.
    EXPECT_EQ(web::korrin::image::pending(), before);
    // Waiting longer than the server's 300 ms delay lets the late reply arrive, and the count must
    // still be unchanged.
    QTest::qWait(800);
    EXPECT_EQ(web::korrin::image::pending(), before);
}

} // namespace
