// The banner strip against the stand-in service and a server of the test's
// own: the list and its fallback, pictures, slides, autoplay and links.
#include "foundation/service_config.h"
#include "local_http_server.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/BannerWidget.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "wait_for.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace {

std::string png(QColor colour)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class Banners : public ::testing::Test
{
protected:
    void SetUp() override
    {
        morvik_init_resources();
        BannerWidget::opener = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    void TearDown() override { BannerWidget::opener = nullptr; }

    void useApi(const QString& base)
    {
        const QString ini = env.root() + "/service.ini";
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", base);
        s.setValue("hosts/home", "https://home.example/");
        s.sync();
        env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
    }

    // A server of our own that answers the first list address with `list`
    // (made once the port is known) and serves coloured pictures at /p/<n>.png.
    void serveList(testsupport::LocalHttpServer& server, std::function<nlohmann::json(const std::string&)> list)
    {
        server.server().Get("/common/baner/info/7/app-banner",
                            [&server, list](const httplib::Request&, httplib::Response& res) {
                                const nlohmann::json data{{"list", list(server.base_url())}};
                                res.set_content(nlohmann::json{{"code", 0}, {"message", ""}, {"data", data}}.dump(),
                                                "application/json");
                            });
        server.server().Get(R"(/p/(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
            const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
            res.set_content(png(colours[std::stoi(req.matches[1]) % 4]), "image/png");
        });
        ASSERT_TRUE(server.start());
        useApi(QString::fromStdString(server.base_url()));
    }

    testsupport::TempEnv env;
    QList<QUrl> opened;
};

TEST_F(Banners, FallbackAddressGivesThreePagesButtonsAndAutoplay)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    BannerWidget b;
    EXPECT_EQ(b.size(), QSize(282, 114));
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 3; }, 10000));
    // The misspelt address is asked first, then the fallback.
    EXPECT_EQ(service.control("recorded", {{"path", "common/baner/info/7/app-banner"}})["requests"].size(), 1u);
    EXPECT_EQ(service.control("recorded", {{"path", "common/banner/info/7/app-banner"}})["requests"].size(), 1u);
    ASSERT_EQ(b.entries().size(), 3u);
    EXPECT_EQ(b.entries()[0].first, service.baseUrl().toStdString() + "pc/activity/1.html");

    const auto buttons = b.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->objectName(), QString::number(i));
        EXPECT_EQ(buttons[i]->geometry(), QRect((282 - 48) / 2 + 16 * i, 114 - 20, 16, 16));
        EXPECT_EQ(buttons[i]->styleSheet().contains("selectBtnSle"), i == 0);
    }
    ASSERT_TRUE(b.autoplayTimer());
    EXPECT_EQ(b.autoplayTimer()->interval(), 2000);
    EXPECT_TRUE(b.autoplayTimer()->isActive());
}

TEST_F(Banners, BothAddressesFailingShowsTheDefaultPictureOnly)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    service.control("script", {{"path", "common/banner/info/7/app-banner"}, {"status", 500}});
    BannerWidget b;
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 1; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(b.pages()->count(), 1);
    EXPECT_TRUE(b.entries().empty());
    EXPECT_TRUE(b.findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(b.autoplayTimer(), nullptr);
    auto* label = qobject_cast<QLabel*>(b.pages()->widget(0));
    ASSERT_TRUE(label && !label->pixmap(Qt::ReturnByValue).isNull());
    const QImage expected = QImage(":/mw/images/mw/default_banner.png")
                                .scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32), expected);
    // A click with no entries opens the home page.
    QTest::mouseClick(&b, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("https://home.example/"));
}

TEST_F(Banners, PicturesThatFailOrAreNoPicturesAddNoPage)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    service.control("script", {{"path", "image/banner/1.png"}, {"status", 404}});
    service.control("script", {{"path", "image/banner/2.png"}, {"body", "html"}});
    BannerWidget b;
    ASSERT_TRUE(waitFor([&] { return b.entries().size() == size_t(3); }, 10000));
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 1; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(b.pages()->count(), 1);
    // Every entry keeps its button; the one without a page goes nowhere.
    EXPECT_EQ(b.findChildren<QPushButton*>().size(), 3);
    b.findChild<QPushButton*>("2")->click();
    EXPECT_EQ(b.slideTarget(), -1);
    EXPECT_FALSE(b.pages()->isAnimating());
}

TEST_F(Banners, EmptyListShowsNoPageAndSlidesWrapBothWays)
{
    testsupport::LocalHttpServer server;
    serveList(server, [](const std::string&) { return nlohmann::json::array(); });
    BannerWidget b;
    QSignalSpy done(&b, &BannerWidget::signal_finishedInitBannerList);
    ASSERT_TRUE(done.wait(10000));
    QTest::qWait(100);
    // A valid empty list: no page, not even the default picture.
    EXPECT_EQ(b.pages()->count(), 0);
    b.pages()->next();
    EXPECT_FALSE(b.pages()->isAnimating());

    for (int i = 0; i < 3; ++i)
        b.addBannerItem(i, QByteArray::fromStdString(png(QColor::fromHsv(i * 100, 255, 255))));
    // Bytes that are no picture make no page.
    b.addBannerItem(3, "<html>not found</html>");
    ASSERT_EQ(b.pages()->count(), 3);
    QSignalSpy changed(b.pages(), &QStackedWidget::currentChanged);
    b.show();
    auto slide = [&](bool forwards) {
        forwards ? b.pages()->next() : b.pages()->forward();
        EXPECT_TRUE(b.pages()->isAnimating());
        // Asked again during the slide: ignored.
        b.pages()->next();
        b.pages()->forward();
        QElapsedTimer t;
        t.start();
        while (b.pages()->isAnimating() && t.elapsed() < 2000)
            QTest::qWait(10);
        return b.pages()->isAnimating() ? -1 : b.pages()->currentIndex();
    };
    QList<int> order;
    for (bool forwards : {true, true, true, false, false})
        order << slide(forwards);
    EXPECT_EQ(order, (QList<int>{1, 2, 0, 2, 1}));
    EXPECT_EQ(changed.count(), 5);
    EXPECT_TRUE(b.pages()->currentWidget()->isVisible());
}

TEST_F(Banners, IndicatorsAutoplayPauseAndLinks)
{
    testsupport::LocalHttpServer server;
    serveList(server, [](const std::string& base) {
        nlohmann::json list = nlohmann::json::array();
        const char* links[] = {"https://a.example/0", "javascript:alert(1)", "HTTP://a.example/2", "", "file:///etc/passwd"};
        for (int i = 0; i < 5; ++i)
            list.push_back({{"openUrl", links[i]}, {"resource", base + "p/" + std::to_string(i) + ".png"}});
        return list;
    });
    BannerWidget b;
    b.show();
    QTest::qWait(20);
    // The mouse rests on the banner from the start: no autoplay.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&b, &enter);
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 5; }, 10000));
    ASSERT_TRUE(b.autoplayTimer());
    EXPECT_EQ(b.autoplayTimer()->interval(), 2000);
    b.autoplayTimer()->setInterval(100);
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    // Pictures arrive in any order and go in at their index, which moves the
    // page shown; start from the first.
    b.pages()->setCurrentIndex(0);
    QTest::qWait(500);
    EXPECT_EQ(b.pages()->currentIndex(), 0);

    // Page 0 shown, the third indicator clicked: two slides, one after the other.
    QSignalSpy changed(b.pages(), &QStackedWidget::currentChanged);
    QElapsedTimer t;
    t.start();
    b.findChild<QPushButton*>("2")->click();
    EXPECT_TRUE(b.findChild<QPushButton*>("2")->styleSheet().contains("selectBtnSle"));
    ASSERT_TRUE(waitFor([&] { return b.pages()->currentIndex() == 2; }, 3000));
    EXPECT_GE(t.elapsed(), 2 * 300 - 50);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toInt(), 1);
    EXPECT_EQ(changed[1][0].toInt(), 2);
    EXPECT_TRUE(b.findChild<QPushButton*>("2")->styleSheet().contains("selectBtnSle"));
    EXPECT_TRUE(b.findChild<QPushButton*>("0")->styleSheet().contains("selectBtnDef"));

    // A click opens the page's link; a press, drag and release opens nothing.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(50, 30));
    QMouseEvent drag(QEvent::MouseMove, QPoint(80, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &drag);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(80, 30));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("HTTP://a.example/2"));

    // Only web addresses open; an empty one is the home page.
    struct Case
    {
        int page;
        QUrl url;
    };
    for (const Case& c : {Case{0, QUrl("https://a.example/0")}, Case{1, QUrl()}, Case{3, QUrl("https://home.example/")},
                         Case{4, QUrl()}}) {
        b.pages()->setCurrentIndex(c.page);
        EXPECT_EQ(b.currentLink(), c.url) << c.page;
    }

    // Leaving lets the next tick slide again.
    b.pages()->setCurrentIndex(0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    ASSERT_TRUE(waitFor([&] { return b.pages()->currentIndex() != 0; }, 2000));
}

} // namespace
