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
    const qint64 bytes = image.sizeInBytes();
    if (bytes > kRoomBytes)
        return;
    // Over the limit: make room by dropping the greatest key.
    if (rooms_.size() > kRoomLimit) {
        roomBytes_ -= std::prev(rooms_.end())->sizeInBytes();
        rooms_.erase(std::prev(rooms_.end()));
    }
    // The same way until the new picture fits the byte budget.
    while (!rooms_.isEmpty() && roomBytes_ + bytes > kRoomBytes) {
        roomBytes_ -= std::prev(rooms_.end())->sizeInBytes();
        rooms_.erase(std::prev(rooms_.end()));
    }
    rooms_.insert(key, image);
    roomBytes_ += bytes;
}

void ImageCache::cachePortraitImage(const QString& key, const QImage& image)
{
    if (portraits_.contains(key))
        return;
    const qint64 bytes = image.sizeInBytes();
    if (bytes > kPortraitBytes)
        return;
    // Portraits change often; start over rather than track their age.
    if (portraits_.size() > kPortraitLimit || portraitBytes_ + bytes > kPortraitBytes) {
        portraits_.clear();
        portraitBytes_ = 0;
    }
    portraits_.insert(key, image);
    portraitBytes_ += bytes;
}

QImage ImageCache::cachedRoomImage(const QString& key) const
{
    return rooms_.value(key);
}

QImage ImageCache::cachedPortraitImage(const QString& key) const
{
    return portraits_.value(key);
}
