// Shapes as bits: what an overlay without a compositor is cut to each frame
// is the same as joining its parts' regions, cut to the window. The rounded
// window shape is the one a whole drawn mask gives.
#include "windows/RoundedShape.h"
#include "windows/ShapeBits.h"

#include <QBitmap>
#include <QPainter>
#include <QRandomGenerator>
#include <QRect>
#include <QRegion>
#include <QVector>

#include <gtest/gtest.h>

namespace {

// A part like a comment's letters: strokes of assorted widths on most rows.
QRegion letters(QRandomGenerator& random, QSize size)
{
    QRegion region;
    for (int y = 0; y < size.height(); ++y)
        for (int x = int(random.bounded(6)); x < size.width(); x += 2 + int(random.bounded(9)))
            region += QRect(x, y, 1 + int(random.bounded(4)), 1 + int(random.bounded(3)));
    return region & QRect(QPoint(0, 0), size);
}

// The rounded window shape drawn whole, as a window's mask once was: what
// the corner-only shape must match pixel for pixel.
QRegion wholeRoundedShape(QSize size, int radius)
{
    QBitmap mask(size);
    mask.fill(Qt::white);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawRoundedRect(mask.rect(), radius, radius, Qt::AbsoluteSize);
    painter.end();
    return QRegion(mask);
}

TEST(RoundedShape, MatchesTheWholeDrawnShape)
{
    const struct
    {
        QSize size;
        int radius;
    } cases[] = {{QSize(1152, 816), 15}, {QSize(1153, 817), 15}, {QSize(400, 300), 8},
                 {QSize(34, 34), 15}, {QSize(33, 120), 15}, {QSize(20, 20), 15}, {QSize(300, 200), 0}};
    for (const auto& c : cases) {
        const QRegion whole = wholeRoundedShape(c.size, c.radius);
        const QRegion shape = roundedShape(c.size, c.radius);
        EXPECT_TRUE(shape.xored(whole).isEmpty())
            << c.size.width() << "x" << c.size.height() << " r" << c.radius << ": " << shape.xored(whole).rectCount()
            << " rectangles differ";
    }
    // Rounded indeed: the corner pixel is out, the middle of each edge in.
    const QRegion shape = roundedShape(QSize(1152, 816), 15);
    for (const QPoint out : {QPoint(0, 0), QPoint(1151, 0), QPoint(0, 815), QPoint(1151, 815)})
        EXPECT_FALSE(shape.contains(out)) << out.x() << "," << out.y();
    for (const QPoint in : {QPoint(576, 0), QPoint(0, 408), QPoint(1151, 408), QPoint(576, 815)})
        EXPECT_TRUE(shape.contains(in)) << in.x() << "," << in.y();
}

TEST(ShapeBits, KeepsTheRegionItWasMadeOf)
{
    QRandomGenerator random(7);
    for (const QSize size : {QSize(1, 1), QSize(63, 5), QSize(64, 3), QSize(65, 4), QSize(203, 24)}) {
        const QRegion region = letters(random, size);
        const ShapeBits bits(region, size);
        EXPECT_TRUE(bits.region().xored(region).isEmpty()) << size.width() << "x" << size.height();
        EXPECT_EQ(bits.isEmpty(), region.isEmpty());
    }
    // What lies outside the size is left out.
    EXPECT_EQ(ShapeBits(QRegion(-5, -5, 20, 20), QSize(10, 8)).region(), QRegion(0, 0, 10, 8));
    EXPECT_TRUE(ShapeBits(QRegion(), QSize(10, 8)).region().isEmpty());
}

TEST(ShapeBits, PartsJoinAsRegionsDoCutToTheArea)
{
    QRandomGenerator random(11);
    const QSize area(390, 525);
    for (int round = 0; round < 20; ++round) {
        ShapeBits bits(area);
        QRegion expected;
        for (int n = 0; n < 60; ++n) {
            const QSize size(1 + int(random.bounded(260)), 1 + int(random.bounded(30)));
            const QRegion part = letters(random, size);
            // Anywhere, also partly or wholly outside, on every bit offset.
            const QPoint at(int(random.bounded(700)) - 300, int(random.bounded(600)) - 40);
            bits.add(ShapeBits(part, size), at);
            expected += part.translated(at);
        }
        expected &= QRect(QPoint(0, 0), area);
        const QRegion made = bits.region();
        const QRegion wrong = made.xored(expected);
        ASSERT_TRUE(wrong.isEmpty()) << "round " << round << ": " << wrong.rectCount() << " rectangles wrong, within ("
                                     << wrong.boundingRect().x() << ", " << wrong.boundingRect().y() << ") "
                                     << wrong.boundingRect().width() << "x" << wrong.boundingRect().height();
        // Rows alike are one band: no more rectangles than the joined region has.
        EXPECT_LE(made.rectCount(), expected.rectCount());
        for (const QPoint p : {QPoint(0, 0), QPoint(389, 524), QPoint(200, 100), QPoint(-1, 3), QPoint(390, 0)})
            EXPECT_EQ(bits.contains(p), expected.contains(p));
    }
}

TEST(ShapeBits, ClearAndCompare)
{
    ShapeBits a(QSize(100, 10)), b(QSize(100, 10));
    EXPECT_TRUE(a == b);
    a.add(ShapeBits(QRegion(0, 0, 3, 3), QSize(3, 3)), QPoint(97, 7));
    EXPECT_TRUE(a != b);
    EXPECT_EQ(a.region(), QRegion(97, 7, 3, 3));
    a.clear();
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.isEmpty());
    // An area of nothing takes parts without harm.
    ShapeBits none(QSize(0, 0));
    none.add(a, QPoint(0, 0));
    EXPECT_TRUE(none.region().isEmpty());
}

} // namespace
