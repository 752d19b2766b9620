// The picture cache: hits, misses, first picture wins, and the two ways the
// maps make room when full.
#include "windows/ImageCache.h"

#include <QColor>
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

TEST(ImageCache, ProgramWideInstanceIsOneObject)
{
    ImageCache::instance().cacheRoomImage("tst_image_cache/shared", solid(Qt::red));
    EXPECT_EQ(&ImageCache::instance(), &ImageCache::instance());
    EXPECT_EQ(ImageCache::instance().cachedRoomImage("tst_image_cache/shared"), solid(Qt::red));
}

} // namespace
