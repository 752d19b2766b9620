#pragma once
// The viewers of the current room: pages through the service's online list,
// draws them as round portraits in the main window's strip, and fetches a
// viewer's card when a portrait is clicked. GUI thread; the replies are
// handed over to it before they are used.
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QWidget>

#include <string>

class QListWidget;
namespace web::korrin::model {
class spec_arr;
class user_info;
}

struct CurOnlineSpectator
{
    int uid = 0;
    int exp = 0;
    std::string nickname;
    int gender = 0;
    int verified = 0;
    std::string portrait;
    int spare = 0;
};

struct SpectatorInfo
{
    std::string uid;
    std::string nickname;
    int gender = 0; // 1 male
    QIcon portrait;
    int spoils = 0;
    bool portraitValid = false;
};

Q_DECLARE_METATYPE(CurOnlineSpectator)
Q_DECLARE_METATYPE(SpectatorInfo)

class OnlineRoomSpectator : public QWidget
{
    Q_OBJECT
public:
    explicit OnlineRoomSpectator(QWidget* parent = nullptr);

    // The strip the portraits are drawn into (the main window's).
    void setListWidget(QListWidget* list);
    void requestOnlineList(const std::string& room, bool fresh);
    // row: a strip row whose viewer is meant (direct false); direct: this uid
    // with this portrait.
    void requestUserInfo(int row, bool direct, int uid, const QPixmap& portrait);

    // `src` scaled to a 2r square and cut round by the mask picture; null
    // for a null source.
    static QPixmap maskedPortrait(const QPixmap& src, int radius, const QString& maskPath);

    // For tests and the main window.
    std::string currentRoom() const { return roomId; }
    bool isBusy() const { return busy; }
    QList<CurOnlineSpectator> drawnSpectators() const { return drawn; }

signals:
    void signals_drowSpecListwidget(QList<CurOnlineSpectator> list);
    void signals_usercardinfo(SpectatorInfo info);
    // Handed on by the main window: a portrait for strip row `index`, and
    // the number of viewers drawn.
    void signals_requestPortrait(int index, QString portrait);
    void signals_spectatorCount(int count);

public slots:
    void processSpecportrait(QImage img, int count);
    void refreshRoomSpecTimer();
    void sendRoomSpecWidget(int roomid);

private:
    void onOnlineList(unsigned generation, bool fresh, int page, bool ok, const web::korrin::model::spec_arr& data);
    void onUserInfo(int row, bool direct, const QPixmap& portrait, bool ok, const web::korrin::model::user_info& info);
    void drawList(QList<CurOnlineSpectator> list);
    void addItem(const CurOnlineSpectator& viewer);

    QListWidget* listWidget = nullptr;
    QList<CurOnlineSpectator> gathering;
    QList<CurOnlineSpectator> drawn;
    std::string roomId = "0";
    int total = 0;
    bool busy = false;
    int page = 0;
    // Bumped by every fresh request: pages of an earlier refresh (another
    // room, perhaps) are dropped instead of mixed in.
    unsigned generation = 0;
};
