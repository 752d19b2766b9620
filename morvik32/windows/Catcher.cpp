#include "windows/Catcher.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QtMath>
#include <QRegularExpression>

namespace {

constexpr int kNameWidth = 132;

// The run of text from `from` up to the first non-digit (or the end).
QString digitsFrom(const QString& text, int from)
{
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    const int end = text.indexOf(nonDigit, from);
    return end < 0 ? text.mid(from) : text.mid(from, end - from);
}

} // namespace

Catcher::Catcher(int roomId, int toyId, int state, int price, const QString& name, const QString& masterStream,
                 const QString& slaveStream, const QString& playerName, const QString& playerPortrait, int playerUid,
                 const QString& imageUrl)
    : roomId_(roomId)
    , toyId_(toyId)
    , playerName_(playerName)
    , playerPortrait_(playerPortrait)
    , playerUid_(playerUid)
    , status_(statusFromState(state))
    , image_(defaultImage())
    , price_(price)
    , name_(displayName(name))
    , imageUrl_(imageUrl)
{
    const QPair<QString, int> master = cameraFromStream(masterStream);
    masterSerial_ = master.first;
    masterChannel_ = master.second;
    const QPair<QString, int> slave = cameraFromStream(slaveStream);
    slaveSerial_ = slave.first;
    slaveChannel_ = slave.second;
}

Catcher::Catcher(const Catcher& other) = default;

QImage Catcher::defaultImage()
{
    // About 160 KB decoded: once, not once per card and refresh.
    static const QImage image(QString::fromLatin1(kDefaultImage));
    return image;
}

Catcher::~Catcher() = default;

int Catcher::imageSide()
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return qCeil(kImageSide * ratio);
}

QImage Catcher::cardImage(const QImage& picture, int side)
{
    // A service may send pictures of thousands of pixels a side; each card
    // keeping its own at full size would hold megabytes per card.
    if (picture.width() <= side && picture.height() <= side)
        return picture;
    return picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString Catcher::imageCacheKey(const QString& address)
{
    // No picture is ever fetched from a "card:" address (http and https
    // only), so no picture's own key looks like this.
    return QStringLiteral("card:") + address;
}

void Catcher::setPlayer(const QString& playerName, const QString& playerPortrait, int playerUid)
{
    playerName_ = playerName;
    playerPortrait_ = playerPortrait;
    playerUid_ = playerUid;
}

int Catcher::statusFromState(int state)
{
    switch (state) {
    case 2:
        return Free;
    case 3:
    case 4:
    case 5:
    case 6:
        return Busy;
    default:
        return Unavailable;
    }
}

QPair<QString, int> Catcher::cameraFromStream(const QString& stream)
{
    // A missing marker is not special-cased: the run then starts at
    // position 6 (serial) or 14 (channel).
    const int serialAt = stream.indexOf(QLatin1String("&ezviz="));
    const QString serial = digitsFrom(stream, serialAt + 7);
    const int channelAt = stream.indexOf(QLatin1String("&ezviz_channel="));
    const int channel = digitsFrom(stream, channelAt + 15).toInt();
    return qMakePair(serial, channel);
}

QString Catcher::displayName(const QString& roomName)
{
    if (roomName.size() <= 8)
        return roomName;
    QFont font;
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    font.setWeight(51);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(roomName) < kNameWidth)
        return roomName;
    return metrics.elidedText(roomName, Qt::ElideRight, kNameWidth);
}
