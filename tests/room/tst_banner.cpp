// The banner strip against the stand-in service and a server of the test's
// own: the list and its fallback, pictures, slides, autoplay and links.
#include "foundation/service_config.h"
#include "local_http_server.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/BannerWidget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <nlohmann/json.hpp>

namespace {

QImage solid(QColor colour)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A PNG whose few hundred kilobytes inflate to side x side grey pixels.
std::string pngBomb(int side)
{
    auto be32 = [](quint32 v) {
        return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
    };
    auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return be32(quint32(data.size())) + typed + be32(crc(typed));
    };
    QByteArray header = be32(quint32(side)) + be32(quint32(side));
    header += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    // Every row: filter byte 0 and side zero pixels.
    const QByteArray zlib = qCompress(QByteArray(qsizetype(side) * (side + 1), '\0'), 9).mid(4);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
        chunk("IEND", QByteArray());
    return png.toStdString();
}

// Longest wait between the ticks of a 20 ms timer on the GUI thread while
// `busy` holds: how long the window would not have answered.
class GuiStallMeter : public QObject
{
public:
    GuiStallMeter()
    {
        clock.start();
        connect(&tick, &QTimer::timeout, this, [this] {
            worst = std::max(worst, clock.restart());
        });
        tick.start(20);
    }
    qint64 worst = 0;

private:
    QTimer tick;
    QElapsedTimer clock;
};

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
        BannerWidget::opener = [this](const std::string& address) {
            opened.push_back(address);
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
    std::vector<std::string> opened;
};

TEST_F(Banners, FirstAddressGivesThreePagesButtonsAndAutoplay)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    BannerWidget b;
    EXPECT_EQ(b.size(), QSize(282, 114));
    b.show();
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 3; }, 10000));
    // The misspelt address answers, as the real service's does: no fallback.
    EXPECT_EQ(service.control("recorded", {{"path", "common/baner/info/7/app-banner"}})["requests"].size(), 1u);
    EXPECT_EQ(service.control("recorded", {{"path", "common/banner/info/7/app-banner"}})["requests"].size(), 0u);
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

// The failed reply's message is GBK: it reaches the log as the text it is.
TEST_F(Banners, AFailedFirstAddressFallsBackAndLogsTheFailureAsText)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    service.control("script", {{"path", "common/baner/info/7/app-banner"}, {"status", 404}});
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    BannerWidget b;
    const bool three = waitFor([&] { return b.pages()->count() == 3; }, 10000);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(three);
    EXPECT_EQ(service.control("recorded", {{"path", "common/banner/info/7/app-banner"}})["requests"].size(), 1u);
    EXPECT_TRUE(lines.contains(QStringLiteral("网络请求错误"))) << lines.join('|').toStdString();
}

TEST_F(Banners, BothAddressesFailingShowsTheDefaultPictureOnly)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    service.control("script", {{"path", "common/baner/info/7/app-banner"}, {"status", 500}});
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
    EXPECT_EQ(opened[0], "https://home.example/");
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
        b.addBannerItem(i, solid(QColor::fromHsv(i * 100, 255, 255)));
    // A picture that could not be read makes no page.
    b.addBannerItem(3, QImage());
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
        const char* links[] = {"https://a.example/0?q=%41&r=a b#top", "javascript:alert(1)", "HTTP://a.example/2", "",
                               "file:///etc/passwd"};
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
    EXPECT_EQ(opened[0], "HTTP://a.example/2") << "the address as the service sent it";

    // Only web addresses open, byte for byte as they came; an empty one is
    // the home page.
    struct Case
    {
        int page;
        std::string address;
    };
    for (const Case& c : {Case{0, "https://a.example/0?q=%41&r=a b#top"}, Case{1, ""},
                          Case{3, "https://home.example/"}, Case{4, ""}}) {
        b.pages()->setCurrentIndex(c.page);
        EXPECT_EQ(b.currentLink(), c.address) << c.page;
    }

    // Leaving lets the next tick slide again.
    b.pages()->setCurrentIndex(0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    ASSERT_TRUE(waitFor([&] { return b.pages()->currentIndex() != 0; }, 2000));
}

// Three pages made by hand on a banner whose list came back empty.
class PagedBanner : public Banners
{
protected:
    void SetUp() override
    {
        Banners::SetUp();
        serveList(server, [](const std::string&) { return nlohmann::json::array(); });
        b = std::make_unique<BannerWidget>();
        QSignalSpy done(b.get(), &BannerWidget::signal_finishedInitBannerList);
        ASSERT_TRUE(done.wait(10000));
        for (int i = 0; i < 3; ++i)
            b->addBannerItem(i, solid(QColor::fromHsv(i * 100, 255, 255)));
        b->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b.get()));
    }
    void TearDown() override
    {
        b.reset();
        Banners::TearDown();
    }
    testsupport::LocalHttpServer server;
    std::unique_ptr<BannerWidget> b;
};

// Counts the paints a widget receives.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Each page of a slide becomes a picture once, when the slide starts: an
// opaque picture is taken as it is, any other page is rendered.
TEST_F(PagedBanner, ASlideTakesEachPageOnceAndPaintsThosePictures)
{
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(QColor(255, 0, 0, 128));
    b->addBannerItem(3, clear);
    ASSERT_EQ(b->pages()->count(), 4);
    struct Case
    {
        int from;
        bool next;
        int renders;
    } cases[] = {{0, true, 0}, {1, false, 0}, {2, true, 1}, {3, true, 1}, {0, false, 1}};
    for (const Case& c : cases) {
        b->pages()->setCurrentIndex(c.from);
        PaintCounter counter;
        b->pages()->installEventFilter(&counter);
        const int before = b->pages()->pageRenders();
        if (c.next)
            b->pages()->next();
        else
            b->pages()->forward();
        ASSERT_TRUE(waitFor([&] { return !b->pages()->isAnimating(); }, 3000)) << c.from;
        b->pages()->removeEventFilter(&counter);
        // Several frames were painted, but no page was rendered again.
        EXPECT_GT(counter.paints, 2) << c.from;
        EXPECT_EQ(b->pages()->pageRenders() - before, c.renders) << c.from;
    }
}

// A frame shows the left page's right part beside the right page's left
// part, the same whether a page was taken as its picture or rendered.
TEST_F(PagedBanner, AFrameShowsBothPagesSideBySide)
{
    const QSize size = b->pages()->size();
    // Colours change along each row, so that an offset shows.
    auto ramp = [&](QImage::Format format, int blue) {
        QImage image(size, format);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixelColor(x, y, QColor(x % 256, (x * 7 + y) % 256, blue));
        return image;
    };
    b->addBannerItem(3, ramp(QImage::Format_RGB32, 40));
    b->addBannerItem(4, ramp(QImage::Format_RGB32, 120));
    b->addBannerItem(5, ramp(QImage::Format_ARGB32, 200));  // alpha channel, every pixel opaque
    auto pageImage = [&](int i) {
        return qobject_cast<QLabel*>(b->pages()->widget(i))->pixmap(Qt::ReturnByValue).toImage();
    };
    struct Case
    {
        int from;
        bool next;
    } cases[] = {{3, true}, {4, false}, {4, true}, {5, false}};
    for (const Case& c : cases) {
        b->pages()->setCurrentIndex(c.from);
        const int to = c.next ? c.from + 1 : c.from - 1;
        // Going on, the page to come enters from the right; going back, from the left.
        const QImage left = pageImage(c.next ? c.from : to);
        const QImage right = pageImage(c.next ? to : c.from);
        if (c.next)
            b->pages()->next();
        else
            b->pages()->forward();
        ASSERT_TRUE(b->pages()->isAnimating());
        for (int v : {1, 100, 281}) {
            b->pages()->valueChanged_slot(v);
            const QImage frame = b->pages()->grab().toImage();
            for (int y : {0, 57, size.height() - 1})
                for (int x : {0, v - 1, v, v + 1, size.width() - 1}) {
                    if (x < 0 || x >= size.width())
                        continue;
                    const QRgb want = x < v ? left.pixel(size.width() - v + x, y) : right.pixel(x - v, y);
                    ASSERT_EQ(frame.pixel(x, y), want)
                        << c.from << (c.next ? " on" : " back") << " v " << v << " at " << x << "," << y;
                }
        }
        ASSERT_TRUE(waitFor([&] { return !b->pages()->isAnimating(); }, 3000));
    }
}

// Frames of a slide between two opaque pictures paint nothing beneath them;
// a picture with see-through pixels lets the background be painted.
TEST_F(PagedBanner, OnlyOpaquePicturesSkipWhatLiesBeneath)
{
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(QColor(255, 0, 0, 128));
    b->addBannerItem(3, clear);
    ASSERT_EQ(b->pages()->count(), 4);
    struct Case
    {
        int from;
        bool opaque;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    for (const Case& c : cases) {
        b->pages()->setCurrentIndex(c.from);
        b->pages()->next();
        ASSERT_TRUE(b->pages()->isAnimating()) << c.from;
        EXPECT_EQ(b->pages()->testAttribute(Qt::WA_OpaquePaintEvent), c.opaque) << c.from;
        ASSERT_TRUE(waitFor([&] { return !b->pages()->isAnimating(); }, 3000)) << c.from;
        EXPECT_FALSE(b->pages()->testAttribute(Qt::WA_OpaquePaintEvent)) << c.from;
    }
}

// At the end of a slide only the page slid to is shown: the page that slid
// away is not shown again just to be hidden. A lone page sliding onto
// itself shows again.
TEST_F(PagedBanner, TheEndOfASlideShowsOnlyThePageSlidTo)
{
    struct Shows : QObject
    {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                ++shows;
            return false;
        }
    };
    struct Case
    {
        int from;
        bool next;
        int to;
    } cases[] = {{0, true, 1}, {1, false, 0}, {2, true, 0}, {0, false, 2}};
    for (const Case& c : cases) {
        b->pages()->setCurrentIndex(c.from);
        QWidget* away = b->pages()->widget(c.from);
        QWidget* to = b->pages()->widget(c.to);
        Shows awayShows, toShows;
        away->installEventFilter(&awayShows);
        to->installEventFilter(&toShows);
        if (c.next)
            b->pages()->next();
        else
            b->pages()->forward();
        ASSERT_TRUE(waitFor([&] { return !b->pages()->isAnimating(); }, 3000)) << c.from;
        away->removeEventFilter(&awayShows);
        to->removeEventFilter(&toShows);
        EXPECT_EQ(b->pages()->currentIndex(), c.to);
        EXPECT_EQ(awayShows.shows, 0) << c.from;
        EXPECT_EQ(toShows.shows, 1) << c.from;
        EXPECT_FALSE(away->isVisible()) << c.from;
        EXPECT_TRUE(to->isVisible()) << c.from;
    }
    while (b->pages()->count() > 1)
        b->pages()->removeWidget(b->pages()->widget(1));
    b->pages()->next();
    ASSERT_TRUE(waitFor([&] { return !b->pages()->isAnimating(); }, 3000));
    EXPECT_EQ(b->pages()->currentIndex(), 0);
    EXPECT_TRUE(b->pages()->widget(0)->isVisible());
}

// The frames of a slide only ask for paints: nothing is set on the widget
// (which would send an event through every filter) with each step.
TEST_F(PagedBanner, ASlideSetsNothingOnThePagesWithItsSteps)
{
    struct Events : QObject
    {
        int properties = 0;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            properties += e->type() == QEvent::DynamicPropertyChange;
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } events;
    b->pages()->installEventFilter(&events);
    b->pages()->next();
    ASSERT_TRUE(waitFor([&] { return !b->pages()->isAnimating(); }, 3000));
    EXPECT_GT(events.paints, 2);
    EXPECT_EQ(events.properties, 0);
    EXPECT_TRUE(b->pages()->dynamicPropertyNames().isEmpty());
}

TEST_F(PagedBanner, AnimationStepsAskForAPaintInsteadOfPaintingAtOnce)
{
    PaintCounter counter;
    b->pages()->installEventFilter(&counter);
    b->pages()->next();
    ASSERT_TRUE(b->pages()->isAnimating());
    const int before = counter.paints;
    // Steps between two turns of the event loop are painted together, later.
    for (int v = 280; v > 0; v -= 28)
        b->pages()->valueChanged_slot(v);
    EXPECT_EQ(counter.paints, before);
    ASSERT_TRUE(waitFor([&] { return counter.paints > before; }, 2000));
}

// The indicator buttons lie over the sliding pages and are painted with
// every frame: they look as a button with their style sheet does, and that
// look is drawn again only when their style changes.
TEST_F(Banners, IndicatorsKeepTheirLookThroughASlide)
{
    testsupport::LocalHttpServer server;
    serveList(server, [](const std::string& base) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < 3; ++i)
            list.push_back({{"openUrl", ""}, {"resource", base + "p/" + std::to_string(i) + ".png"}});
        return list;
    });
    BannerWidget b;
    // No slide but the test's own.
    b.setAutoplayInterval(3600 * 1000);
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 3; }, 10000));
    // Pictures go in at their index in any order, moving the page shown.
    b.pages()->setCurrentIndex(0);
    QTest::qWait(50);
    const auto dots = b.findChildren<BannerDot*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(dots.size(), 3);
    auto looks = [&] {
        int n = 0;
        for (const BannerDot* d : dots)
            n += d->looksDrawn();
        return n;
    };
    for (BannerDot* d : dots) {
        QPushButton plain;
        plain.setStyleSheet(d->styleSheet());
        plain.resize(d->size());
        plain.ensurePolished();
        EXPECT_EQ(d->grab().toImage(), plain.grab().toImage()) << d->objectName().toStdString();
    }
    const int drawn = looks();
    EXPECT_GE(drawn, 3);

    PaintCounter counter;
    dots[1]->installEventFilter(&counter);
    struct StyleChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::StyleChange;
            return false;
        }
    } restyled;
    dots[2]->installEventFilter(&restyled);
    b.pages()->next();
    ASSERT_TRUE(waitFor([&] { return !b.pages()->isAnimating(); }, 3000));
    EXPECT_GT(counter.paints, 2);
    // The selection moved from the first to the second: those two change,
    // the third is left alone.
    EXPECT_EQ(looks(), drawn + 2);
    EXPECT_EQ(restyled.count, 0);
    EXPECT_TRUE(dots[1]->styleSheet().contains("selectBtnSle"));
    EXPECT_TRUE(dots[0]->styleSheet().contains("selectBtnDef"));
}

TEST_F(Banners, AutoplayRunsOnlyWhileTheBannerCanBeSeen)
{
    testsupport::StandinService service;
    ASSERT_TRUE(service.isRunning());
    useApi(service.baseUrl());
    QWidget top;
    auto* b = new BannerWidget(&top);
    top.show();
    ASSERT_TRUE(waitFor([&] { return b->autoplayTimer() != nullptr; }, 10000));
    EXPECT_TRUE(b->autoplayTimer()->isActive());
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool runs;
    } steps[] = {
        {"window hidden (closed to the tray)", [&] { top.hide(); }, false},
        {"window shown again", [&] { top.show(); }, true},
        {"window minimised", [&] { top.showMinimized(); }, false},
        {"window restored", [&] { top.showNormal(); }, true},
        {"banner hidden", [&] { b->hide(); }, false},
        {"banner shown", [&] { b->show(); }, true},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_TRUE(waitFor([&] { return b->autoplayTimer()->isActive() == s.runs; }, 2000)) << s.what;
    }
}

// A picture that announces far more pixels than it has bytes is refused
// before it is decoded, off the GUI thread; the window keeps answering.
TEST_F(Banners, ABannerBombIsRefusedWhileTheWindowKeepsAnswering)
{
    testsupport::LocalHttpServer server;
    const std::string bomb = pngBomb(16000);
    ASSERT_LT(bomb.size(), 2u << 20);
    std::atomic<int> bombsServed{0};
    server.server().Get("/bomb.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(bomb, "image/png");
        ++bombsServed;
    });
    serveList(server, [](const std::string& base) {
        nlohmann::json list = nlohmann::json::array();
        for (const char* path : {"p/0.png", "bomb.png", "p/2.png"})
            list.push_back({{"openUrl", ""}, {"resource", base + path}});
        return list;
    });
    BannerWidget b;
    b.show();
    GuiStallMeter meter;
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() == 2 && bombsServed == 1; }, 10000));
    QTest::qWait(500);
    EXPECT_EQ(b.pages()->count(), 2);
    // Decoding 256 M pixels on the GUI thread stops it for seconds.
    EXPECT_LT(meter.worst, 700);
}

// A list of thousands of banners is cut like the other lists: few pages,
// few buttons, few fetches.
TEST_F(Banners, AHugeListIsCutToTheFirstBanners)
{
    testsupport::LocalHttpServer server;
    std::atomic<int> fetches{0};
    server.server().Get(R"(/q/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
        ++fetches;
        res.set_content(png(Qt::red), "image/png");
    });
    serveList(server, [](const std::string& base) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < 5000; ++i)
            list.push_back({{"openUrl", base + "l/" + std::to_string(i)}, {"resource", base + "q/" + std::to_string(i) + ".png"}});
        return list;
    });
    BannerWidget b;
    b.show();
    GuiStallMeter meter;
    ASSERT_TRUE(waitFor([&] { return b.pages()->count() >= BannerWidget::kMaxBanners; }, 20000));
    QTest::qWait(500);
    EXPECT_EQ(b.entries().size(), size_t(BannerWidget::kMaxBanners));
    EXPECT_EQ(b.pages()->count(), BannerWidget::kMaxBanners);
    EXPECT_EQ(fetches.load(), BannerWidget::kMaxBanners);
    EXPECT_EQ(b.findChildren<QPushButton*>().size(), BannerWidget::kMaxBanners);
    EXPECT_LT(meter.worst, 700);
}

// On a real X server with a window manager: a person minimises the window
// (through the window manager, as a click on its button does) and restores it.
class BannerOnX : public Banners
{
protected:
    void SetUp() override
    {
        Banners::SetUp();
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server";
        wm.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(wm.waitForStarted(5000));
        // The window manager is there once it names itself on the root window.
        ASSERT_TRUE(waitFor([] {
            QProcess xprop;
            xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            xprop.waitForFinished(2000);
            return xprop.readAllStandardOutput().contains("window id");
        }, 10000));
    }
    void TearDown() override
    {
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            wm.waitForFinished(3000);
        }
        Banners::TearDown();
    }
    QProcess wm;
};

TEST_F(BannerOnX, AMinimisedWindowSlidesNothingUntilRestored)
{
    testsupport::LocalHttpServer server;
    serveList(server, [](const std::string& base) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < 3; ++i)
            list.push_back({{"openUrl", ""}, {"resource", base + "p/" + std::to_string(i) + ".png"}});
        return list;
    });
    QWidget top;
    top.resize(320, 160);
    auto* b = new BannerWidget(&top);
    b->setAutoplayInterval(100);
    // The pointer resting on the banner would pause it.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "1590", "990"}), 0);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    ASSERT_TRUE(waitFor([&] { return b->pages()->count() == 3 && b->autoplayTimer(); }, 10000));
    const QString id = QString::number(top.winId());
    QSignalSpy slides(b->pages(), &QStackedWidget::currentChanged);
    ASSERT_TRUE(waitFor([&] { return slides.count() >= 2; }, 5000));

    ASSERT_EQ(QProcess::execute("xdotool", {"windowminimize", "--sync", id}), 0);
    ASSERT_TRUE(waitFor([&] { return top.isMinimized() && !b->autoplayTimer()->isActive(); }, 5000));
    // A slide under way when the window went may still end.
    waitFor([&] { return !b->pages()->isAnimating(); }, 2000);
    slides.clear();
    QTest::qWait(1000);
    EXPECT_EQ(slides.count(), 0);

    ASSERT_EQ(QProcess::execute("xdotool", {"windowactivate", "--sync", id}), 0);
    ASSERT_TRUE(waitFor([&] { return !top.isMinimized() && b->autoplayTimer()->isActive(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return slides.count() >= 2; }, 5000));
}

} // namespace
