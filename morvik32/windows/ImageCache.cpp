#include "windows/ImageCache.h"

ImageCache& ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

void ImageCache::cacheRoomImage(const QString& key, const QImage& image)
{
    if (rooms_.contains(key))
        return;
    // Over the limit: make room by dropping the greatest key.
    if (rooms_.size() > kRoomLimit)
        rooms_.erase(std::prev(rooms_.end()));
    rooms_.insert(key, image);
}

void ImageCache::cachePortraitImage(const QString& key, const QImage& image)
{
    if (portraits_.contains(key))
        return;
    // Portraits change often; start over rather than track their age.
    if (portraits_.size() > kPortraitLimit)
        portraits_.clear();
    portraits_.insert(key, image);
}

QImage ImageCache::cachedRoomImage(const QString& key) const
{
    return rooms_.value(key);
}

QImage ImageCache::cachedPortraitImage(const QString& key) const
{
    return portraits_.value(key);
}
