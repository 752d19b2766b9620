#pragma once
// One card of the room list: one claw machine of the service.
#include <QImage>
#include <QMetaType>
#include <QPair>
#include <QString>

class Catcher
{
public:
    // Card status.
    enum Status { Free = 1, Busy = 2, Unavailable = 3 };

    Catcher() = default;
    // Built from one room of the room-list reply; `state` is the room's state
    // number, the two streams are the cameras' play addresses.
    Catcher(int roomId, int toyId, int state, int price, const QString& name, const QString& masterStream,
            const QString& slaveStream, const QString& playerName, const QString& playerPortrait, int playerUid,
            const QString& imageUrl);
    Catcher(const Catcher& other);
    Catcher& operator=(const Catcher& other) = default;
    ~Catcher();

    int roomId() const { return roomId_; }
    int toyId() const { return toyId_; }
    QString playerName() const { return playerName_; }
    QString playerPortrait() const { return playerPortrait_; }
    int playerUid() const { return playerUid_; }
    int status() const { return status_; }
    QImage image() const { return image_; }
    int price() const { return price_; }
    QString name() const { return name_; }
    QString imageUrl() const { return imageUrl_; }
    QString masterSerial() const { return masterSerial_; }
    int masterChannel() const { return masterChannel_; }
    QString slaveSerial() const { return slaveSerial_; }
    int slaveChannel() const { return slaveChannel_; }

    void setPlayer(const QString& playerName, const QString& playerPortrait, int playerUid);
    void setStatus(int status) { status_ = status; }
    // Keeps the picture at the size a card draws it (kImageSide square, in
    // the screen's device pixels); a smaller one as it is.
    void setImage(const QImage& image) { image_ = cardImage(image, imageSide()); }

    // Room state → card status: 2 free; 3 to 6 busy; anything else unavailable.
    static int statusFromState(int state);
    // Camera serial and channel from a stream address ("&ezviz=" and
    // "&ezviz_channel=" followed by digits).
    static QPair<QString, int> cameraFromStream(const QString& stream);
    // The room name as it fits on a card.
    static QString displayName(const QString& roomName);

    // A card draws its picture kImageSide x kImageSide (logical pixels).
    static constexpr int kImageSide = 100;
    // That square in device pixels, at the highest pixel ratio of the
    // screens. GUI thread.
    static int imageSide();
    // A picture as a card keeps it: scaled down (smoothly, to the square the
    // card stretches it to anyway) when larger than side x side; a smaller
    // one as it is. Any thread.
    static QImage cardImage(const QImage& picture, int side);
    // The room-picture cache keeps a card's copy of the picture at `address`
    // under this key, apart from the picture itself (which a cover needs
    // at its own size).
    static QString imageCacheKey(const QString& address);

    static constexpr const char* kDefaultImage = ":/catcherlistview/images/catcherlistview/default.png";
    // kDefaultImage decoded once for the whole program; every card starts
    // with a shared copy of it.
    static QImage defaultImage();

private:
    int roomId_ = 0;
    int toyId_ = 0;
    QString playerName_;
    QString playerPortrait_;
    int playerUid_ = 0;
    int status_ = 0;
    QImage image_;
    int price_ = 0;
    QString name_;
    QString imageUrl_;
    QString masterSerial_;
    int masterChannel_ = 0;
    QString slaveSerial_;
    int slaveChannel_ = 0;
};

Q_DECLARE_METATYPE(Catcher)
