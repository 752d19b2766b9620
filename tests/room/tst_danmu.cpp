// Flying comments: lanes, flight, the overlay's decorations and bad input.
#include "resources/morvik_resources.h"
#include "windows/Compositor.h"
#include "windows/Danmu.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "wait_for.h"

#include <gtest/gtest.h>

namespace {

qint64 fakeNow = 1'700'000'000'000;
int fakeStart = 0;

class Lanes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DanmuSetting::clock = [] { return fakeNow; };
        DanmuSetting::random = [] { return fakeStart; };
    }
};

int widthOf(const DanmuSetting& s, const QString& text)
{
    return QFontMetrics(s.font).horizontalAdvance(text);
}

TEST_F(Lanes, LayerOfTwoHundredHasFiveLanesFortyApart)
{
    DanmuSetting s(QSize(600, 200));
    EXPECT_EQ(s.laneBusyUntil, QVector<qint64>(5, -1));
    EXPECT_EQ(s.msPerPixel, 8);
    fakeStart = 0;
    QList<int> tops;
    for (int i = 0; i < 5; ++i)
        tops << s.place("comment");
    EXPECT_EQ(tops, (QList<int>{0, 40, 80, 120, 160}));
}

TEST_F(Lanes, AllBookedGoesToTheLaneWhereTheSearchStarted)
{
    DanmuSetting s(QSize(600, 200));
    for (qint64& b : s.laneBusyUntil)
        b = fakeNow + 1000;
    for (int start : {0, 3, 7}) {  // 7 % 5 = 2
        fakeStart = start;
        EXPECT_EQ(s.place("x"), 40 * (start % 5));
    }
}

TEST_F(Lanes, PassedBookingIsFreedWhenReachedBeforeAFreeLaneFurtherOn)
{
    struct Case
    {
        QVector<qint64> busy;
        int start;
        int lane;
    };
    const Case cases[] = {
        // lane 1 ended a millisecond ago: taken although lane 2 is free
        {{fakeNow + 500, fakeNow - 1, -1, -1, -1}, 0, 1},
        // ending exactly now is not yet over
        {{fakeNow + 500, fakeNow, -1, -1, -1}, 0, 2},
        // the search wraps round from the last lane
        {{fakeNow + 9, fakeNow + 9, fakeNow + 9, fakeNow + 9, fakeNow + 9 - 10}, 4, 4},
        {{-1, fakeNow + 9, fakeNow + 9, fakeNow + 9, fakeNow + 9}, 2, 0},
    };
    for (const Case& c : cases) {
        DanmuSetting s(QSize(600, 200));
        s.laneBusyUntil = c.busy;
        fakeStart = c.start;
        EXPECT_EQ(s.place("abc"), 40 * c.lane);
        EXPECT_EQ(s.laneBusyUntil[c.lane], fakeNow + widthOf(s, "abc") * 8);
    }
}

TEST_F(Lanes, BookingCoversOnlyTheCommentsOwnWidth)
{
    DanmuSetting s(QSize(600, 200));
    fakeStart = 0;
    const QString shortText = "hi";
    s.place(shortText);
    const qint64 freeAt = fakeNow + widthOf(s, shortText) * 8;
    EXPECT_EQ(s.laneBusyUntil[0], freeAt);
    EXPECT_LT(freeAt - fakeNow, s.duration);
    // Once the short comment has fully entered, its lane is free again.
    fakeNow = freeAt + 1;
    EXPECT_EQ(s.place("next"), 0);
}

TEST_F(Lanes, DegenerateLayersStillFlyAlongTheTop)
{
    for (const QSize size : {QSize(600, 39), QSize(0, 200), QSize(0, 0)}) {
        DanmuSetting s(size);
        EXPECT_EQ(s.place("x"), 0) << size.width() << "x" << size.height();
    }
    DanmuSetting zeroWide(QSize(0, 200));
    EXPECT_EQ(zeroWide.msPerPixel, 0);
}

class Flight : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        morvik_init_resources();
        Danmu::initSetting(QSize(390, 525));
    }
    void SetUp() override
    {
        DanmuSetting::clock = [] { return fakeNow; };
        DanmuSetting::random = [] { return 0; };
        Danmu::setting()->laneBusyUntil.fill(-1);
        layer.resize(390, 525);
    }
    QWidget layer;
};

TEST_F(Flight, SecondInitKeepsTheFirstSize)
{
    Danmu::initSetting(QSize(100, 100));
    EXPECT_EQ(Danmu::setting()->areaSize, QSize(390, 525));
    EXPECT_EQ(Danmu::setting()->laneBusyUntil.size(), 13);
    EXPECT_EQ(Danmu::setting()->msPerPixel, 5000 / 390);
}

TEST_F(Flight, CrossesFromTheRightEdgeToBeyondTheLeftInFiveSeconds)
{
    const QString text = "小明 : 抓到啦";
    auto* d = new Danmu(&layer, text);
    const QFontMetrics m(Danmu::setting()->font);
    const int w = m.horizontalAdvance(text);
    EXPECT_EQ(d->text(), text);
    EXPECT_EQ(d->width(), w + 4);
    EXPECT_EQ(d->height(), m.height() + 5);
    EXPECT_EQ(d->palette().color(QPalette::Active, QPalette::WindowText), QColor(252, 234, 148));
    EXPECT_EQ(d->font().pixelSize(), 14);
    QPropertyAnimation* a = d->flight();
    EXPECT_EQ(a->duration(), 5000);
    EXPECT_EQ(a->state(), QAbstractAnimation::Running);
    // Driven by hand: linear from x = 390 to x = -w on its lane.
    a->pause();
    struct Step
    {
        int ms;
        int x;
    };
    for (const Step s : {Step{0, 390}, Step{2500, 390 - (390 + w) / 2}, Step{5000, -w}}) {
        a->setCurrentTime(s.ms);
        EXPECT_NEAR(d->x(), s.x, 1) << s.ms;
        EXPECT_EQ(d->y(), 0);
    }
}

TEST_F(Flight, CommentIsPlainTextAndGoneAfterItsFlight)
{
    Danmu::setting()->duration = 200;
    QPointer<Danmu> d = new Danmu(&layer, "<b>bold</b><img src=\"/etc/passwd\">");
    EXPECT_EQ(d->textFormat(), Qt::PlainText);
    EXPECT_TRUE(d->isVisibleTo(&layer));
    ASSERT_TRUE(waitFor([&] { return d.isNull(); }, 3000));
    Danmu::setting()->duration = 5000;
}

TEST_F(Flight, BadCommentsAndABurstLeaveNothingBehind)
{
    layer.show();
    Danmu::setting()->duration = 400;
    DanmuSetting::clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    QElapsedTimer t;
    t.start();
    new Danmu(&layer, QString(10000, QChar(u'长')));
    new Danmu(&layer, QString());
    new Danmu(&layer, QString::fromUtf8("a\nb\tc\x01\x7f\r\x1b[31m"));
    for (int i = 0; i < 1000; ++i)
        new Danmu(&layer, QStringLiteral("刷屏 %1").arg(i));
    EXPECT_LT(t.elapsed(), 5000) << "making 1003 comments took too long";
    // The event loop keeps turning while they fly.
    QElapsedTimer gap;
    gap.start();
    qint64 worst = 0;
    while (!layer.findChildren<Danmu*>().isEmpty() && gap.elapsed() < 15000) {
        QElapsedTimer one;
        one.start();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        worst = qMax(worst, one.elapsed());
    }
    EXPECT_TRUE(layer.findChildren<Danmu*>().isEmpty());
    EXPECT_LT(worst, 2000);
    Danmu::setting()->duration = 5000;
}

// Counts the moves of one widget.
class MoveCount : public QObject
{
public:
    int moves = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Move)
            ++moves;
        return false;
    }
};

TEST_F(Flight, StepsOncePerRefreshOfTheScreen)
{
    layer.show();
    // A slow screen makes the pace plain: unpaced, a flight steps every 16 ms.
    DanmuSetting::refreshRate = [] { return 20.0; };
    auto* d = new Danmu(&layer, "抓到啦");
    MoveCount count;
    d->installEventFilter(&count);
    QElapsedTimer t;
    t.start();
    waitFor([] { return false; }, 1000);
    const double seconds = t.elapsed() / 1000.0;
    DanmuSetting::refreshRate = [] { return 60.0; };
    EXPECT_GE(count.moves, 3) << "the comment does not fly";
    // A loaded machine steps less often, never more.
    EXPECT_LE(count.moves, 20 * seconds + 3);
    delete d;
}

TEST_F(Flight, PaintsItsTextAsALabelWould)
{
    const QString text = "小明 : 抓到啦 Ag";
    auto* d = new Danmu(&layer, text);
    QLabel label(&layer);
    label.setText(text);
    label.setFont(d->font());
    label.setPalette(d->palette());
    label.resize(d->size());
    QImage drawn(d->size(), QImage::Format_ARGB32_Premultiplied), expected = drawn;
    drawn.fill(Qt::transparent);
    expected.fill(Qt::transparent);
    d->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    label.render(&expected, QPoint(), QRegion(), QWidget::DrawChildren);
    int lit = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            lit += qAlpha(drawn.pixel(x, y)) > 128;
    EXPECT_GT(lit, 20) << "the comment's letters are not drawn";
    EXPECT_EQ(drawn, expected);
    delete d;
}

class Overlay : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { morvik_init_resources(); }
};

TEST_F(Overlay, NetworkStatusSetsIconAndTipAndIgnoresOtherValues)
{
    DanmuView v(nullptr);
    EXPECT_EQ(v.networkIcon()->styleSheet(), "border-image:url(:/mw/images/mw/status_best.png);");
    EXPECT_EQ(v.networkTip()->text(), "网络极好,可畅玩游戏");
    struct Case
    {
        int status;
        QString icon;
        QString tip;
    };
    const Case cases[] = {
        {2, "border-image:url(:/mw/images/mw/status_general.png);", "网络较差,请谨慎上机"},
        {0, "border-image:url(:/mw/images/mw/status_general.png);", "网络较差,请谨慎上机"},
        {3, "border-image:url(:/mw/images/mw/status_bad.png);", "网络很差,不建议上机"},
        {4, "border-image:url(:/mw/images/mw/status_bad.png);", "网络很差,不建议上机"},
        {1, "border-image:url(:/mw/images/mw/status_best.png);", "网络极好,可畅玩游戏"},
        {-1, "border-image:url(:/mw/images/mw/status_best.png);", "网络极好,可畅玩游戏"},
    };
    for (const Case& c : cases) {
        v.setNetworkStatus(c.status);
        EXPECT_EQ(v.networkIcon()->styleSheet(), c.icon) << c.status;
        EXPECT_EQ(v.networkTip()->text(), c.tip) << c.status;
    }
}

// The grade arrives every few seconds; an unchanged one restyles nothing.
TEST_F(Overlay, RepeatedNetworkStatusLeavesTheIconAlone)
{
    DanmuView v(nullptr);
    struct StyleChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::StyleChange)
                ++count;
            return false;
        }
    } changes;
    // Only a polished (shown) widget restyles.
    v.show();
    v.networkIcon()->installEventFilter(&changes);
    v.setNetworkStatus(3);
    const int once = changes.count;
    EXPECT_GT(once, 0);
    v.setNetworkStatus(3);
    v.setNetworkStatus(3);
    EXPECT_EQ(changes.count, once);
    v.setNetworkStatus(1);
    EXPECT_GT(changes.count, once);
    EXPECT_EQ(v.networkIcon()->styleSheet(), "border-image:url(:/mw/images/mw/status_best.png);");
}

// The overlay's labels keep their look in a picture (comments fly beneath
// them): the same pixels as plain labels of the same style, over the clear
// and over a comment, before and after the picture is made and when the
// text changes.
TEST_F(Overlay, LabelsLookAsPlainLabelsOverClearAndOverAComment)
{
    DanmuView v(nullptr);
    v.resize(390, 525);
    v.setOnlineCount(27);
    v.show();
    v.showNetworkTip();
    auto drawn = [](QLabel* label, bool overComment) {
        QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        if (overComment) {
            p.setPen(QColor(252, 234, 148));
            p.setFont(Danmu::setting() ? Danmu::setting()->font : QFont());
            p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("抓到啦 ABC 抓到啦"));
        }
        label->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        return image;
    };
    // Channels apart by at most 1: blending in two steps may round otherwise.
    auto near = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1
                    || std::abs(qBlue(p) - qBlue(q)) > 1 || std::abs(qAlpha(p) - qAlpha(q)) > 1)
                    return false;
            }
        return true;
    };
    auto check = [&](const char* when) {
        for (QLabel* label : {v.onlineCountLabel(), v.networkTip(), v.networkIcon(), v.changeViewLabel()}) {
            QLabel plain;
            plain.setGeometry(label->geometry());
            plain.setStyleSheet(label->styleSheet());
            plain.setText(label->text());
            plain.setAlignment(label->alignment());
            for (bool overComment : {false, true}) {
                const QImage mine = drawn(label, overComment), theirs = drawn(&plain, overComment);
                int lit = 0;
                for (int y = 0; y < theirs.height(); ++y)
                    for (int x = 0; x < theirs.width(); ++x)
                        lit += qAlpha(theirs.pixel(x, y)) > 0;
                EXPECT_GT(lit, 0) << when << " " << label->geometry().x();
                EXPECT_TRUE(near(mine, theirs)) << when << ": the label at " << label->geometry().x() << ","
                                                << label->geometry().y() << (overComment ? " over a comment" : "");
            }
        }
    };
    check("first paint");
    waitFor([] { return false; }, 100);
    check("from the picture");
    v.setOnlineCount(12345);
    v.setNetworkStatus(3);
    check("new text");
    waitFor([] { return false; }, 100);
    check("new text from the picture");
}

TEST_F(Overlay, LayoutAndViewerCount)
{
    DanmuView v(nullptr);
    v.setOnlineCount(27);
    EXPECT_EQ(v.onlineCountLabel()->text(), "27人围观");
    EXPECT_EQ(v.onlineCountRect(), QRect(296, 8, 90, 18));
    EXPECT_EQ(v.changeViewButtonRect(), QRect(345, 238, 47, 48));
    EXPECT_EQ(v.networkIcon()->geometry(), QRect(367, 12, 10, 10));
    EXPECT_EQ(v.networkTip()->geometry(), QRect(236, 8, 150, 18));
    EXPECT_TRUE(v.onlineCountLabel()->alignment() & Qt::AlignRight);
}

TEST_F(Overlay, TipReplacesTheCountForItsTimeAndAHoverDoesNotRestartIt)
{
    // Times long enough that a loaded machine's late ticks and the timer's
    // own leeway (5% at this length) do not blur the first hover's end with
    // the second's.
    constexpr int kTip = 4000;
    DanmuView v(nullptr);
    v.setTipDuration(kTip);
    v.show();
    QElapsedTimer t;
    t.start();
    v.showNetworkTip();
    EXPECT_TRUE(v.networkTip()->isVisible());
    EXPECT_FALSE(v.onlineCountLabel()->isVisible());
    QTest::qWait(kTip / 2);
    ASSERT_TRUE(v.tipOnScreen()) << "the tip ended before the second hover, " << t.elapsed() << " ms";
    const qint64 secondHover = t.elapsed();
    v.showNetworkTip();  // a hover during the tip
    ASSERT_TRUE(waitFor([&] { return !v.tipOnScreen(); }, 3 * kTip));
    // Ended from the first hover, well before its time after the second.
    EXPECT_LT(t.elapsed(), secondHover + kTip * 3 / 4);
    EXPECT_FALSE(v.networkTip()->isVisible());
    EXPECT_TRUE(v.onlineCountLabel()->isVisible());
    // A later hover gets its full time: no timer left over from the ignored
    // one, which would end it about kTip after the second hover.
    const qint64 laterHover = t.elapsed();
    v.showNetworkTip();
    QTest::qWait(int(std::max<qint64>(kTip / 4, secondHover + kTip * 11 / 10 - laterHover)));
    EXPECT_TRUE(v.tipOnScreen()) << t.elapsed() - laterHover << " ms after the later hover";
    EXPECT_TRUE(v.networkTip()->isVisible());
}

// Makes an overlay as it would be on a desktop that does (not) composite.
class ShapedOverlay : public Overlay
{
protected:
    void make(bool compositing)
    {
        Danmu::initSetting(QSize(390, 525));
        Danmu::setting()->laneBusyUntil.fill(-1);
        DanmuSetting::clock = [] { return fakeNow; };
        DanmuSetting::random = [] { return 5; }; // the lane at y = 200
        Compositor::instance()->setRunning(compositing);
        view = std::make_unique<DanmuView>(nullptr);
        view->resize(390, 525);
        view->danmuLayer()->setGeometry(0, 0, 390, 525);
        view->show();
    }
    bool covers(const QRect& r) const { return (view->mask() & r) == QRegion(r); }
    // Something is drawn inside r, but not the whole rectangle.
    bool drawsIn(const QRect& r) const { return !(view->mask() & r).isEmpty() && !covers(r); }

    std::unique_ptr<DanmuView> view;
};

TEST_F(ShapedOverlay, WithoutACompositorOnlyWhatItDrawsHidesTheVideo)
{
    make(false);
    ASSERT_TRUE(view->shaped());
    QPointer<Danmu> d = new Danmu(view->danmuLayer(), "小明 : 抓到啦");
    d->flight()->pause();
    d->flight()->setCurrentTime(1000);
    const QRect early = d->geometry();
    ASSERT_EQ(early.y(), 200);
    // The letters of the comment hide the video, the clear between them not.
    ASSERT_TRUE(waitFor([&] { return drawsIn(early); }, 2000));
    // The rounded count label and the round picture, without their corners.
    for (const QRect& part : {view->onlineCountRect(), view->changeViewButtonRect()}) {
        EXPECT_TRUE(view->mask().contains(part.center()));
        EXPECT_FALSE(view->mask().contains(part.topLeft()));
        EXPECT_FALSE(view->mask().contains(part.bottomRight()));
    }
    // The video shows elsewhere: an empty lane, and where the hidden tip would be.
    EXPECT_FALSE(view->mask().contains(QPoint(100, 400)));
    EXPECT_FALSE(view->mask().contains(QPoint(250, 15)));
    EXPECT_FALSE(view->mask().contains(QPoint(5, 205)));

    // Follows the comment as it flies, and lets go of where it was.
    d->flight()->setCurrentTime(3000);
    const QRect later = d->geometry();
    ASSERT_LT(later.right(), early.right() - 20);
    ASSERT_TRUE(waitFor([&] { return drawsIn(later); }, 2000));
    EXPECT_FALSE(view->mask().contains(QPoint(early.right(), early.center().y())));

    view->showNetworkTip();
    ASSERT_TRUE(waitFor([&] { return view->mask().contains(QPoint(250, 15)); }, 2000));

    delete d;
    ASSERT_TRUE(waitFor([&] { return !view->mask().contains(later.center()); }, 2000));
    EXPECT_FALSE(view->mask().isEmpty());
}

TEST_F(ShapedOverlay, WithACompositorTheWholeOverlayBlends)
{
    make(true);
    EXPECT_FALSE(view->shaped());
    auto* d = new Danmu(view->danmuLayer(), "抓到啦");
    d->flight()->pause();
    d->flight()->setCurrentTime(1000);
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(view->mask().isEmpty());
}

// The compositor stops and starts while the overlay is up.
TEST_F(ShapedOverlay, FollowsTheCompositorComingAndGoing)
{
    make(true);
    auto* d = new Danmu(view->danmuLayer(), "抓到啦");
    d->flight()->pause();
    d->flight()->setCurrentTime(1000);
    const QRect flying = d->geometry();
    ASSERT_TRUE(view->mask().isEmpty());

    // Gone: shaped to what it draws, the comment already flying included.
    Compositor::instance()->setRunning(false);
    EXPECT_TRUE(view->shaped());
    ASSERT_TRUE(waitFor([&] { return drawsIn(flying); }, 2000));
    EXPECT_FALSE(view->mask().contains(QPoint(100, 400)));
    d->flight()->setCurrentTime(3000);
    ASSERT_TRUE(waitFor([&] { return drawsIn(d->geometry()) && (view->mask() & flying).isEmpty(); }, 2000));

    // Back: the whole overlay blends again, and stays so as comments fly.
    Compositor::instance()->setRunning(true);
    EXPECT_FALSE(view->shaped());
    EXPECT_TRUE(view->mask().isEmpty());
    d->flight()->setCurrentTime(4000);
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(view->mask().isEmpty());
}

} // namespace
