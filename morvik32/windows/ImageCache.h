#pragma once
// Pictures already fetched from the image and avatar hosts, keyed by their
// address text, so that cards and portraits are not fetched twice.
// GUI thread only.
#include <QImage>
#include <QMap>
#include <QString>
#include <QtGlobal>

class ImageCache
{
public:
    static constexpr int kRoomLimit = 100;
    static constexpr int kPortraitLimit = 50;
    // Pixel bytes each map may hold: a picture may be up to 2048 x 2048
    // (16 MiB), so a count alone would let a hundred of them take gigabytes.
    static constexpr qint64 kRoomBytes = qint64(64) << 20;
    static constexpr qint64 kPortraitBytes = qint64(32) << 20;

    ImageCache() = default;

    // The program-wide cache, empty at start.
    static ImageCache& instance();

    // Card, prize and cover pictures. A key already present keeps its picture;
    // one larger than the whole budget is not kept.
    void cacheRoomImage(const QString& key, const QImage& image);
    // Portraits. A key already present keeps its picture.
    void cachePortraitImage(const QString& key, const QImage& image);

    // The stored picture, or a null image.
    QImage cachedRoomImage(const QString& key) const;
    QImage cachedPortraitImage(const QString& key) const;

    int roomCount() const { return rooms_.size(); }
    int portraitCount() const { return portraits_.size(); }
    qint64 roomBytes() const { return roomBytes_; }
    qint64 portraitBytes() const { return portraitBytes_; }

private:
    QMap<QString, QImage> rooms_;
    QMap<QString, QImage> portraits_;
    qint64 roomBytes_ = 0;
    qint64 portraitBytes_ = 0;
};
