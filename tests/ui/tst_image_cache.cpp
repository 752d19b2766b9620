// The picture cache: hits, misses, first picture wins, and the two ways the
// maps make room when full.
#include "windows/ImageCache.h"

#include <QColor>

#include <functional>
#include <gtest/gtest.h>

namespace {

QImage solid(const QColor& colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QString key(int i)
{
    return QStringLiteral("http://img.example/%1.png").arg(i, 3, 10, QLatin1Char('0'));
}

TEST(ImageCache, HitAndMissInBothMapsSeparately)
{
    ImageCache cache;
    cache.cacheRoomImage("room", solid(Qt::red));
    cache.cachePortraitImage("face", solid(Qt::blue));

    EXPECT_EQ(cache.cachedRoomImage("room"), solid(Qt::red));
    EXPECT_EQ(cache.cachedPortraitImage("face"), solid(Qt::blue));
    // Each kind is looked up only in its own map.
    EXPECT_TRUE(cache.cachedRoomImage("face").isNull());
    EXPECT_TRUE(cache.cachedPortraitImage("room").isNull());
    EXPECT_TRUE(cache.cachedRoomImage("absent").isNull());
}

TEST(ImageCache, PresentKeyKeepsTheFirstPicture)
{
    ImageCache cache;
    cache.cacheRoomImage("k", solid(Qt::red));
    cache.cacheRoomImage("k", solid(Qt::green));
    cache.cachePortraitImage("k", solid(Qt::red));
    cache.cachePortraitImage("k", solid(Qt::green));
    EXPECT_EQ(cache.cachedRoomImage("k"), solid(Qt::red));
    EXPECT_EQ(cache.cachedPortraitImage("k"), solid(Qt::red));
    EXPECT_EQ(cache.roomCount(), 1);
    EXPECT_EQ(cache.portraitCount(), 1);
}

TEST(ImageCache, RoomMapDropsTheGreatestKeyOnlyWhenOverTheLimit)
{
    ImageCache cache;
    for (int i = 0; i < 101; ++i)
        cache.cacheRoomImage(key(i), solid(Qt::red));
    // 101 entries: the limit of 100 is passed by one before anything is dropped.
    ASSERT_EQ(cache.roomCount(), 101);

    // A new key smaller than all others still pushes out the greatest one.
    cache.cacheRoomImage("a-first", solid(Qt::green));
    EXPECT_EQ(cache.roomCount(), 101);
    EXPECT_TRUE(cache.cachedRoomImage(key(100)).isNull());
    EXPECT_FALSE(cache.cachedRoomImage(key(99)).isNull());
    EXPECT_FALSE(cache.cachedRoomImage(key(0)).isNull());
    EXPECT_EQ(cache.cachedRoomImage("a-first"), solid(Qt::green));

    // A new greatest key drops the former greatest, then is stored itself.
    cache.cacheRoomImage("z-last", solid(Qt::blue));
    EXPECT_EQ(cache.roomCount(), 101);
    EXPECT_TRUE(cache.cachedRoomImage(key(99)).isNull());
    EXPECT_EQ(cache.cachedRoomImage("z-last"), solid(Qt::blue));

    // A key already present never evicts.
    cache.cacheRoomImage(key(0), solid(Qt::blue));
    EXPECT_EQ(cache.roomCount(), 101);
    EXPECT_FALSE(cache.cachedRoomImage("z-last").isNull());
}

TEST(ImageCache, PortraitMapEmptiesItselfWhenOverTheLimit)
{
    ImageCache cache;
    for (int i = 0; i < 51; ++i)
        cache.cachePortraitImage(key(i), solid(Qt::red));
    ASSERT_EQ(cache.portraitCount(), 51);
    cache.cachePortraitImage(key(0), solid(Qt::green)); // present: nothing happens
    EXPECT_EQ(cache.portraitCount(), 51);

    cache.cachePortraitImage("new", solid(Qt::green));
    EXPECT_EQ(cache.portraitCount(), 1);
    EXPECT_TRUE(cache.cachedPortraitImage(key(0)).isNull());
    EXPECT_EQ(cache.cachedPortraitImage("new"), solid(Qt::green));
}

TEST(ImageCache, PortraitMapUpToFiftyOneIsKept)
{
    ImageCache cache;
    for (int i = 0; i < 50; ++i)
        cache.cachePortraitImage(key(i), solid(Qt::red));
    cache.cachePortraitImage("fifty-first", solid(Qt::red));
    EXPECT_EQ(cache.portraitCount(), 51);
    EXPECT_FALSE(cache.cachedPortraitImage(key(0)).isNull());
}

// Pictures of the largest size a download may have: the count limits alone
// would let a hundred of them stay (1.6 GB).
TEST(ImageCache, BothMapsStayWithinTheirByteBudget)
{
    QImage big(2048, 2048, QImage::Format_ARGB32);
    big.fill(Qt::red);
    const qint64 each = big.sizeInBytes();
    struct Case
    {
        const char* name;
        std::function<void(ImageCache&, const QString&, const QImage&)> store;
        std::function<QImage(const ImageCache&, const QString&)> look;
        std::function<qint64(const ImageCache&)> bytes;
        qint64 budget;
    } cases[] = {
        {"rooms", [](ImageCache& c, const QString& k, const QImage& i) { c.cacheRoomImage(k, i); },
         [](const ImageCache& c, const QString& k) { return c.cachedRoomImage(k); },
         [](const ImageCache& c) { return c.roomBytes(); }, ImageCache::kRoomBytes},
        {"portraits", [](ImageCache& c, const QString& k, const QImage& i) { c.cachePortraitImage(k, i); },
         [](const ImageCache& c, const QString& k) { return c.cachedPortraitImage(k); },
         [](const ImageCache& c) { return c.portraitBytes(); }, ImageCache::kPortraitBytes},
    };
    for (const Case& c : cases) {
        ImageCache cache;
        for (int i = 0; i < 40; ++i) {
            // Each its own pixels, as decoded pictures are.
            QImage copy = big.copy();
            copy.setPixel(0, 0, qRgb(i, 0, 0));
            c.store(cache, key(i), copy);
            ASSERT_LE(c.bytes(cache), c.budget) << c.name << " " << i;
            EXPECT_FALSE(c.look(cache, key(i)).isNull()) << c.name << " " << i;
        }
        // Small pictures still go in beside the big ones.
        c.store(cache, "small", solid(Qt::blue));
        EXPECT_EQ(c.look(cache, "small"), solid(Qt::blue)) << c.name;
        EXPECT_LE(c.bytes(cache), c.budget) << c.name;
        // One picture over the whole budget is not kept, and drops nothing.
        const qint64 before = c.bytes(cache);
        QImage huge(2048, int(c.budget / (2048 * 4)) + 1, QImage::Format_ARGB32);
        ASSERT_GT(huge.sizeInBytes(), c.budget);
        c.store(cache, "huge", huge);
        EXPECT_TRUE(c.look(cache, "huge").isNull()) << c.name;
        EXPECT_EQ(c.bytes(cache), before) << c.name;
        EXPECT_EQ(c.look(cache, "small"), solid(Qt::blue)) << c.name;
    }
    EXPECT_GE(ImageCache::kRoomBytes / each, 2);
}

// The room map drops by its order, the greatest key first, also for bytes.
TEST(ImageCache, RoomBudgetDropsTheGreatestKeysFirst)
{
    ImageCache cache;
    QImage big(2048, 2048, QImage::Format_ARGB32);
    big.fill(Qt::red);
    const int fit = int(ImageCache::kRoomBytes / big.sizeInBytes());
    for (int i = 0; i < fit; ++i)
        cache.cacheRoomImage(key(100 + i), big.copy());
    ASSERT_EQ(cache.roomCount(), fit);
    cache.cacheRoomImage(key(0), big.copy());
    EXPECT_EQ(cache.roomCount(), fit);
    EXPECT_TRUE(cache.cachedRoomImage(key(100 + fit - 1)).isNull());
    EXPECT_FALSE(cache.cachedRoomImage(key(100)).isNull());
    EXPECT_FALSE(cache.cachedRoomImage(key(0)).isNull());
}

TEST(ImageCache, ProgramWideInstanceIsOneObject)
{
    ImageCache::instance().cacheRoomImage("tst_image_cache/shared", solid(Qt::red));
    EXPECT_EQ(&ImageCache::instance(), &ImageCache::instance());
    EXPECT_EQ(ImageCache::instance().cachedRoomImage("tst_image_cache/shared"), solid(Qt::red));
}

} // namespace
