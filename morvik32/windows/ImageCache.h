#pragma once
// Pictures already fetched from the image and avatar hosts, keyed by their
// address text, so that cards and portraits are not fetched twice.
// GUI thread only.
#include <QImage>
#include <QMap>
#include <QString>

class ImageCache
{
public:
    static constexpr int kRoomLimit = 100;
    static constexpr int kPortraitLimit = 50;

    ImageCache() = default;

    // The program-wide cache, empty at start.
    static ImageCache& instance();

    // Card, prize and cover pictures. A key already present keeps its picture.
    void cacheRoomImage(const QString& key, const QImage& image);
    // Portraits. A key already present keeps its picture.
    void cachePortraitImage(const QString& key, const QImage& image);

    // The stored picture, or a null image.
    QImage cachedRoomImage(const QString& key) const;
    QImage cachedPortraitImage(const QString& key) const;

    int roomCount() const { return rooms_.size(); }
    int portraitCount() const { return portraits_.size(); }

private:
    QMap<QString, QImage> rooms_;
    QMap<QString, QImage> portraits_;
};
