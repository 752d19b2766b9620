#pragma once
// The one main window: the room list, the selected machine with its two
// camera streams, the prize and play-record tabs.
#include "CurrentPlayer.h"
#include "DataType.h"
#include "MainWindowForm.h"
#include "api/model/records.h"
#include "windows/Catcher.h"
#include "windows/RecordData.h"
#include "windows/ULKMovableDialog.h"

#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>

class CatcherDataModel;
class CaptureDataModel;
class CaptureDataModelDelegate;
class CatcherModelDelegate;
class QListView;
class QSystemTrayIcon;
class ToyInformationDataModel;
class ToyInformationModelDelegate;

Q_DECLARE_METATYPE(web::korrin::model::wawa)

class ULKMainDialog : public ULKMovableDialog
{
    Q_OBJECT
public:
    static ULKMainDialog* instance();

    // Bounds against a service that sends too much: room pages walked in a
    // row, and picture rows (prize pictures, play records) per list.
    static constexpr int kMaxRoomPages = 50;
    static constexpr int kMaxPicturesPerList = 50;
    explicit ULKMainDialog(QWidget* parent = nullptr);
    ~ULKMainDialog() override;

    void initSubAreas();
    void placeOverlay();

    // The video library's session callback (runs on the library's thread).
    static void messageHandler(const char* sessionId, unsigned msgType, unsigned errorCode, const char* info,
                               void* user);

    bool checkLogin();

    // Room list and selection.
    void requestRoomList(int page);
    void refreshRoomsTick();
    void joinBarrageRoom(int roomId);
    void selectRoom(const QModelIndex& index);
    Q_INVOKABLE void reselectCurrentRoom();
    void startRealPlay(const QString& masterSerial, int masterChannel, const QString& slaveSerial, int slaveChannel);
    void requestRoomInfo(int roomId);
    void requestToyInformation(int roomId, int toyId);
    void requestImage(DataType type, int index, const QString& url);

    // Picture slots and title bar helpers.
    static void setElidedText(const QString& text, QLabel* label);
    void resetPlayerView();
    void showDefaultPlayerPortrait();
    void showLoggedOut(bool loggedIn);
    void createBadges();

    // For tests and the later parts of the window.
    MainWindowForm& form() { return ui; }
    CatcherDataModel* catcherModel() const { return roomModel; }
    ToyInformationDataModel* toyInformationModel() const { return toyModel; }
    CaptureDataModel* recordModel() const { return captureModel; }
    QModelIndex currentRoomIndex() const { return currentRoom; }
    int currentRoomId() const { return roomId; }
    QString startupSession() const { return videoSession; }
    QStringList videoSessions() const { return playSessions; }
    QList<unsigned long long> pendingImages() const { return pendingImageIds; }
    CurrentPlayer currentPlayer() const { return player; }
    QImage currentPlayerImage() const { return playerImage; }
    QTimer* roomRefreshTimer() const { return roomTimer; }

signals:
    void insPlayException(uint errorCode, QByteArray messageInfo);
    void insPlayReconnectException(uint errorCode, QByteArray messageInfo);
    void insPlayStart();
    void insPlayStop();
    void signalUpdateRecordList(QList<RecordData> list);
    void signalDataList(QList<QPair<Catcher, QString>> list, int page);
    void signalToyInformationData(web::korrin::model::wawa wawa);
    void signalImage(DataType type, int index, QImage bytes, QString imgId);
    void signalSelectRoomChange(int roomId);
    void signalChangeCamera();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

public slots:
    void slotDataList(QList<QPair<Catcher, QString>> list, int page);
    void soltToyInformationData(web::korrin::model::wawa wawa);
    void slotImage(DataType type, int index, QImage img, QString imgId);
    void slotUpdateRecordList(QList<RecordData> list);
    void updatePlayerView(const CurrentPlayer& current);
    void setUserPortrait(QImage img);

private:
    void initVideoSdk();
    void initRoomList();
    void initSpectatorStrip();
    void initTabs();
    void loginBarrage();
    void onRoomList(bool ok, const web::korrin::model::list<web::korrin::model::room>& rooms, int page);
    void onRoomInfo(bool ok, const web::korrin::model::room_info& info);

    MainWindowForm ui;
    CatcherDataModel* roomModel = nullptr;
    ToyInformationDataModel* toyModel = nullptr;
    CaptureDataModel* captureModel = nullptr;
    CatcherModelDelegate* roomDelegate = nullptr;
    ToyInformationModelDelegate* toyDelegate = nullptr;
    CaptureDataModelDelegate* captureDelegate = nullptr;
    QListView* toyView = nullptr;
    QListView* captureView = nullptr;
    Qt::WindowFlags initialFlags;
    QString videoSession;
    bool musicOn = true;
    QList<unsigned long long> pendingImageIds;
    QModelIndex currentRoom;
    QImage playerImage;
    CurrentPlayer player;
    QThread workerThread;
    int roomId = 0;
    bool operating = false;
    QLabel* messageBadge = nullptr;
    QLabel* missionBadge = nullptr;
    QTimer* roomTimer = nullptr;
    QStringList playSessions;
    QSystemTrayIcon* tray = nullptr;
    QMap<int, int> roomIndexById;
    bool userPortraitLoaded = false;
    // Room-list, room-info and card-picture requests still on the way; the
    // destructor cancels them so no reply reaches a deleted window.
    QSet<unsigned long long> inFlightIds;
    // Room ids met since the last page 1: a page with none new ends the walk.
    QSet<int> walkRoomIds;
};
