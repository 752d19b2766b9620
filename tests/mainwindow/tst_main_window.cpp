// The main window against the stand-in service and the video stand-in,
// offscreen.
#include "foundation/service_config.h"
#include "live/danmaku/manager.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/CaptureDataModel.h"
#include "windows/PlainText.h"
#include "windows/CatcherDataModel.h"
#include "windows/ImageCache.h"
#include "windows/ToyInformationDataModel.h"
#include "window_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QLibrary>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Requests the service saw for a path, as their raw query texts.
QStringList queriesOf(testsupport::StandinService& service, const std::string& path)
{
    QStringList out;
    const auto rec = service.control("recorded", {{"path", path}});
    for (const auto& r : rec.value("requests", nlohmann::json::array()))
        out << QString::fromStdString(r.value("query", ""));
    return out;
}

using MainWindow = ServiceWindow;

TEST_F(MainWindow, RoomListFillsAndSelectsTheFirstMachine)
{
    service.control("rooms", {{"add", 25}});
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 37; }));
    // 20 + 17: page 2 was asked for, page 3 never.
    const QStringList pages = queriesOf(service, "game/room/recommend");
    EXPECT_TRUE(pages.filter("page=1").size() >= 1);
    EXPECT_EQ(pages.filter("page=2").size(), 1);
    EXPECT_EQ(pages.filter("page=3").size(), 0);

    // The first card is chosen by itself: its room, prize and catches.
    EXPECT_EQ(w->currentRoomIndex(), w->catcherModel()->index(0, 0));
    EXPECT_EQ(w->currentRoomId(), w->catcherModel()->roomId(w->catcherModel()->index(0, 0)));
    ASSERT_TRUE(waitFor([&] { return w->toyInformationModel()->rowCount() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return !queriesOf(service, "common/room/info/" + std::to_string(w->currentRoomId())).isEmpty(); }));

    // A refresh updates cards in place.
    w->refreshRoomsTick();
    QTest::qWait(500);
    EXPECT_EQ(w->catcherModel()->count(), 37);
    delete w;
}

// Every 15 s: room page 1 again, the chosen room announced again and its
// bullet-comment channel joined again.
TEST_F(MainWindow, RefreshAsksPageOneAnnouncesAndRejoinsTheChosenRoom)
{
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    QTimer* timer = w->roomRefreshTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 15000);
    timer->stop(); // driven below
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12 && w->currentRoomIndex().isValid(); }));
    const int chosen = w->currentRoomId();
    danmaku::manager* barrage = danmaku::manager::instance();
    auto inChosenRoom = [&] {
        return (barrage->current_state() & danmaku::manager::in_room) && barrage->current_room_id() == chosen;
    };
    // A link that a busy machine lets time out is tried again only after the
    // manager's relink time (22 s): only a channel never joined fails.
    const int kJoin = danmaku::manager_options().relink_interval_ms + 20000;
    ASSERT_TRUE(waitFor(inChosenRoom, kJoin));

    // Out of the channel (a lost link), a card changed by the service: the
    // refresh brings both back.
    barrage->leave_room();
    ASSERT_TRUE(waitFor([&] { return !inChosenRoom(); }));
    service.control("room", {{"id", 108}, {"uid", 20003}});
    const int pageOne = queriesOf(service, "game/room/recommend").filter("page=1").size();
    QSignalSpy announced(w, &ULKMainDialog::signalSelectRoomChange);

    // The timer's own tick, at a short interval.
    timer->start(50);
    ASSERT_TRUE(waitFor([&] { return !announced.isEmpty(); }));
    timer->stop();
    EXPECT_EQ(announced.first().first().toInt(), chosen);
    EXPECT_TRUE(waitFor(inChosenRoom, kJoin));
    EXPECT_TRUE(waitFor([&] { return queriesOf(service, "game/room/recommend").filter("page=1").size() > pageOne; }));
    CatcherDataModel* model = w->catcherModel();
    int card = -1;
    for (int i = 0; i < model->count(); ++i)
        if (model->roomId(model->index(i / 2, i % 2)) == 108)
            card = i;
    ASSERT_GE(card, 0);
    EXPECT_TRUE(waitFor([&] { return model->status(model->index(card / 2, card % 2)) == Catcher::Busy; }));
    EXPECT_EQ(model->count(), 12);
    delete w;
}

// The fixed form: size, the hidden invite button, the rounded corners and
// which widget lies over which.
TEST(MainWindowForm, SizeMaskInviteButtonAndStacking)
{
    auto* w = new ULKMainDialog;
    EXPECT_EQ(w->size(), QSize(1152, 816));
    EXPECT_EQ(w->objectName(), "mainWindow");
    EXPECT_TRUE(w->form().inviteCodePushButton->isHidden());
    EXPECT_FALSE(w->form().missionPushButton->isHidden());

    // 15 px rounded corners: the very corners are cut, the edges and the
    // inside are not.
    const QRegion mask = w->mask();
    struct Point { QPoint at; bool inside; };
    const Point points[] = {
        {{0, 0}, false}, {{1151, 0}, false}, {{0, 815}, false}, {{1151, 815}, false},
        {{2, 2}, false}, {{1149, 813}, false},
        {{15, 15}, true}, {{576, 0}, true}, {{0, 408}, true}, {{1151, 408}, true}, {{576, 815}, true},
        {{576, 408}, true}, {{1136, 800}, true},
    };
    for (const Point& p : points)
        EXPECT_EQ(mask.contains(p.at), p.inside) << p.at.x() << "," << p.at.y();

    auto order = [](QWidget* parent) {
        QStringList names;
        for (QObject* child : parent->children())
            if (child->isWidgetType())
                names << child->objectName();
        return names;
    };
    EXPECT_EQ(order(w->form().titleBackground),
              QStringList({"settingPushButton", "portraitWidget", "myCapturePushButton", "missionPushButton",
                           "minimizeButton", "messagePushButton", "marketPushButton", "manageToyPushButton",
                           "inviteCodePushButton", "appNameLabel", "closeButton", "downloadAppPushButton",
                           "coinAssemblyWidget", "iconLabel", "loginBtn", "userNameLabel"}));
    EXPECT_EQ(order(w->form().mainWidget),
              QStringList({"titleBackground", "mainControlWidget", "informationBackGroundWidget",
                           "machineViewWidget", "servicePushButton", "banner_bg"}));
    delete w;
}

TEST_F(MainWindow, SelectRoomRules)
{
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12 && w->currentRoomIndex().isValid(); }));
    CatcherDataModel* model = w->catcherModel();
    const std::string infoPath = "common/room/info/" + std::to_string(w->currentRoomId());
    // The first selection's own request must be in before counting.
    ASSERT_TRUE(waitFor([&] { return !queriesOf(service, infoPath).isEmpty(); }));
    const int infoRequests = queriesOf(service, infoPath).size();

    // The selected card again, or a place without a card: nothing happens.
    const QStringList sessions = w->videoSessions();
    w->selectRoom(model->index(0, 0));
    w->selectRoom(model->index(6, 0)); // 0 + 2*6 = 12 cards: outside
    w->selectRoom(QModelIndex());
    EXPECT_EQ(w->videoSessions(), sessions);
    EXPECT_EQ(w->currentRoomIndex(), model->index(0, 0));
    QTest::qWait(300);
    EXPECT_EQ(queriesOf(service, infoPath).size(), infoRequests);

    // Room 103 is being played by someone else: the player shows.
    int row = -1, col = -1;
    for (int i = 0; i < model->count(); ++i)
        if (model->roomId(model->index(i / 2, i % 2)) == 103) {
            row = i / 2;
            col = i % 2;
        }
    ASSERT_GE(row, 0);
    w->selectRoom(model->index(row, col));
    EXPECT_EQ(w->currentRoomId(), 103);
    ASSERT_TRUE(waitFor([&] { return w->currentPlayer().uid > 0; }));
    EXPECT_FALSE(w->form().playerNameLabel->text().isEmpty());
    delete w;
}

// The prize panel never shows the doll of another room: the window with its
// list of twelve rooms, the first one chosen and its doll shown.
class PrizePanel : public ServiceWindow
{
protected:
    void SetUp() override
    {
        ServiceWindow::SetUp();
        w = new ULKMainDialog;
        w->initSubAreas();
        w->roomRefreshTimer()->stop(); // no refresh announces a room meanwhile
        ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12 && w->currentRoomIndex().isValid(); }));
        model = w->catcherModel();
        prize = w->toyInformationModel();
        // Distinct dolls, or a wrong panel could not be told from a right one.
        QSet<QString> dolls;
        for (int i = 0; i < 4; ++i)
            dolls.insert(dollOf(i));
        ASSERT_EQ(dolls.size(), 4);
        ASSERT_EQ(w->currentRoomIndex(), card(0));
        ASSERT_TRUE(waitFor([&] { return shownDoll() == dollOf(0); })) << shownDoll().toStdString();
    }
    void TearDown() override { delete w; }

    QModelIndex card(int i) const { return model->index(i / 2, i % 2); }
    QString dollOf(int i) const { return model->data(card(i), CatcherDataModel::NameRole).toString(); }
    std::string prizePath(int i) const { return "common/wawa/info/" + std::to_string(model->toyId(card(i))); }
    QString shownDoll() const
    {
        return prize->rowCount() > 0 ? prize->index(0).data(ToyInformationDataModel::NameRole).toString()
                                     : QString();
    }
    // The statuses the service answered a path with so far (0 while held).
    QList<int> answered(const std::string& path)
    {
        QList<int> statuses;
        const auto rec = service.control("recorded", {{"path", path}});
        for (const auto& r : rec.value("requests", nlohmann::json::array()))
            statuses << r.value("status", 0);
        return statuses;
    }

    ULKMainDialog* w = nullptr;
    CatcherDataModel* model = nullptr;
    ToyInformationDataModel* prize = nullptr;
};

// A room chosen while the service fails its prize shows no doll, not the
// doll of the room before; chosen again later, it shows its own.
TEST_F(PrizePanel, ARoomWhosePrizeFailsShowsNone)
{
    ASSERT_TRUE(service.control("script", {{"path", prizePath(1)}, {"status", 503}}).value("ok", false));
    w->selectRoom(card(1));
    ASSERT_EQ(w->currentRoomIndex(), card(1));
    ASSERT_TRUE(waitFor([&] { return answered(prizePath(1)).contains(503); }));
    // The failed reply's turn on this thread.
    QTest::qWait(300);
    EXPECT_EQ(prize->rowCount(), 0) << "shows " << shownDoll().toStdString();

    w->selectRoom(card(0));
    w->selectRoom(card(1));
    EXPECT_TRUE(waitFor([&] { return shownDoll() == dollOf(1); })) << shownDoll().toStdString();
}

// The prize of a room left while it was on the way does not fill the panel
// of the room chosen after it (whose own prize fails here).
TEST_F(PrizePanel, ALatePrizeOfARoomLeftIsNotShown)
{
    ASSERT_TRUE(service.control("script", {{"path", prizePath(2)}, {"delay_ms", 1500}}).value("ok", false));
    ASSERT_TRUE(service.control("script", {{"path", prizePath(3)}, {"status", 503}}).value("ok", false));
    w->selectRoom(card(2));
    ASSERT_TRUE(waitFor([&] { return answered(prizePath(2)).size() == 1; }));
    w->selectRoom(card(3));
    ASSERT_EQ(w->currentRoomIndex(), card(3));
    ASSERT_TRUE(waitFor([&] { return answered(prizePath(3)).contains(503) && answered(prizePath(2)).contains(200); }));
    // Time for the late reply to reach the panel, were it let in.
    EXPECT_FALSE(waitFor([&] { return prize->rowCount() > 0; }, 1500)) << "shows " << shownDoll().toStdString();
}

// The video stand-in the window loaded, reached through the same loader.
struct VideoRecorder
{
    VideoRecorder() : lib(QCoreApplication::applicationDirPath() + "/libOpenNetStream.so")
    {
        lib.load();
        calls = reinterpret_cast<int (*)(char*, int)>(lib.resolve("standin_video_calls"));
        clear = reinterpret_cast<void (*)()>(lib.resolve("standin_video_clear_calls"));
        script = reinterpret_cast<void (*)(const char*, int)>(lib.resolve("standin_video_script_result"));
    }
    QStringList lines()
    {
        const int n = calls(nullptr, 0);
        QByteArray text(n + 1, '\0');
        calls(text.data(), n + 1);
        text.resize(n);
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    }
    QLibrary lib;
    int (*calls)(char*, int) = nullptr;
    void (*clear)() = nullptr;
    void (*script)(const char*, int) = nullptr;
};

TEST_F(MainWindow, VideoSessionsAreStoppedFreedAndShutDownInOrder)
{
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 12 && w->videoSessions().size() == 2; }));
    VideoRecorder video;
    ASSERT_TRUE(video.calls && video.clear && video.script);
    const QStringList first = w->videoSessions();
    const QString startup = w->startupSession();
    EXPECT_FALSE(startup.isEmpty());
    EXPECT_FALSE(first.contains(startup));

    // A new room stops and frees both streams of the old one first.
    video.clear();
    w->selectRoom(w->catcherModel()->index(0, 1));
    const QStringList second = w->videoSessions();
    ASSERT_EQ(second.size(), 2);
    for (const QString& s : second)
        EXPECT_FALSE(first.contains(s));
    QStringList lines = video.lines();
    for (const QString& s : first) {
        const int stop = lines.indexOf("OpenSDK_StopRealPlayEx session=" + s);
        const int freed = lines.indexOf("OpenSDK_FreeSession session=" + s);
        EXPECT_GE(stop, 0) << s.toStdString();
        EXPECT_GT(freed, stop) << s.toStdString();
    }
    EXPECT_EQ(lines.filter("OpenSDK_StartRealPlayEx").size(), 2);
    // The main camera first, into page 0, then the side camera into page 1.
    const QString mainWindowId = QString::number(static_cast<int>(w->form().page->winId()));
    EXPECT_TRUE(lines.filter("OpenSDK_StartRealPlayEx").first().contains("window=" + mainWindowId))
        << lines.join('\n').toStdString();

    // A stream that does not start is not kept, and its session is freed.
    video.clear();
    video.script("OpenSDK_StartRealPlayEx", 7);
    w->selectRoom(w->catcherModel()->index(1, 0));
    ASSERT_EQ(w->videoSessions().size(), 1);
    EXPECT_EQ(video.lines().filter("OpenSDK_FreeSession").size(), 3); // the two old ones and the failed one

    // Shutting down: every kept session, then the start-up one, then the library.
    const QStringList kept = w->videoSessions();
    video.clear();
    delete w;
    lines = video.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "OpenSDK_FiniLib");
    const int freeStartup = lines.indexOf("OpenSDK_FreeSession session=" + startup);
    EXPECT_GE(freeStartup, 0);
    for (const QString& s : kept) {
        const int stop = lines.indexOf("OpenSDK_StopRealPlayEx session=" + s);
        const int freed = lines.indexOf("OpenSDK_FreeSession session=" + s);
        EXPECT_GE(stop, 0);
        EXPECT_GT(freed, stop);
        EXPECT_LT(freed, lines.size() - 1);
    }
}

// At start-up the video library (with its token request), the updater and
// entering the first room wait for the window's first paint; a stream that
// comes sooner sets the library up first.
TEST_F(MainWindow, VideoLibraryAndUpdaterWaitForTheFirstPaint)
{
    ULKMainDialog::setSetUpAfterFirstPaint(true);
    struct Reset
    {
        ~Reset() { ULKMainDialog::setSetUpAfterFirstPaint(false); }
    } reset;
    VideoRecorder video;
    ASSERT_TRUE(video.calls && video.clear);

    // Shown: nothing of it before the paint, all of it after.
    video.clear();
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    EXPECT_FALSE(w->videoLibraryReady());
    EXPECT_TRUE(video.lines().filter("OpenSDK_InitLib").isEmpty());
    // Turns of the event loop are no paint: the room list arrives and shows
    // its cards, but no room is entered yet.
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() > 0; }, 10000));
    QTest::qWait(300);
    EXPECT_FALSE(w->updaterStarted());
    EXPECT_FALSE(w->videoLibraryReady());
    EXPECT_FALSE(w->currentRoomIndex().isValid());
    EXPECT_TRUE(video.lines().filter("OpenSDK_StartRealPlayEx").isEmpty());
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->videoLibraryReady() && w->updaterStarted(); }, 10000));
    // Painted: the first room is entered, its stream after the library.
    ASSERT_TRUE(waitFor([&] { return !video.lines().filter("OpenSDK_StartRealPlayEx").isEmpty(); }, 10000));
    EXPECT_EQ(w->currentRoomIndex(), w->catcherModel()->index(0, 0));
    QStringList lines = video.lines();
    ASSERT_EQ(lines.filter("OpenSDK_InitLib").size(), 1) << lines.join('\n').toStdString();
    EXPECT_LT(lines.indexOf(lines.filter("OpenSDK_InitLib").first()),
              lines.indexOf(lines.filter("OpenSDK_AllocSession").first()));
    EXPECT_LT(lines.indexOf(lines.filter("OpenSDK_InitLib").first()),
              lines.indexOf(lines.filter("OpenSDK_StartRealPlayEx").first()));
    delete w;

    // Never shown: the first stream loads the library before it starts.
    video.clear();
    w = new ULKMainDialog;
    w->initSubAreas();
    EXPECT_FALSE(w->videoLibraryReady());
    w->startRealPlay(QStringLiteral("SERIAL1"), 1, QStringLiteral("SERIAL2"), 2);
    EXPECT_TRUE(w->videoLibraryReady());
    lines = video.lines();
    const QStringList inits = lines.filter("OpenSDK_InitLib");
    const QStringList plays = lines.filter("OpenSDK_StartRealPlayEx");
    ASSERT_EQ(inits.size(), 1) << lines.join('\n').toStdString();
    ASSERT_FALSE(plays.isEmpty());
    EXPECT_LT(lines.indexOf(inits.first()), lines.indexOf(plays.first()));
    delete w;
}

// The video's native windows (which make their siblings and parents native
// too) are not made for the first picture: the first stream makes them, and
// each stream goes into the window of its own page. The tray icon and the
// download-gift popup (with its picture request) come after the first paint
// too.
TEST_F(MainWindow, VideoWindowsAndTrayWaitForTheFirstPaint)
{
    ULKMainDialog::setSetUpAfterFirstPaint(true);
    struct Reset
    {
        ~Reset() { ULKMainDialog::setSetUpAfterFirstPaint(false); }
    } reset;
    VideoRecorder video;
    ASSERT_TRUE(video.calls && video.clear);
    video.clear();
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    QWidget* pages[] = {w->form().page, w->form().page_2};
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() > 0; }, 10000));
    QTest::qWait(300);
    for (QWidget* page : pages) {
        EXPECT_EQ(page->internalWinId(), WId(0));
        EXPECT_FALSE(page->testAttribute(Qt::WA_NativeWindow));
    }
    EXPECT_EQ(w->trayIcon(), nullptr);
    EXPECT_EQ(w->downloadGiftDialog(), nullptr);
    // Shown and painted: the first room's two streams bring them.
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->trayIcon() != nullptr && w->downloadGiftDialog() != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return video.lines().filter("OpenSDK_StartRealPlayEx").size() == 2; }, 10000));
    const QStringList plays = video.lines().filter("OpenSDK_StartRealPlayEx");
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(pages[i]->internalWinId(), WId(0)) << i;
        EXPECT_TRUE(plays[i].contains("window=" + QString::number(static_cast<int>(pages[i]->internalWinId()))))
            << plays.join('\n').toStdString();
    }
    delete w;
}

// The bullet-comment stand-in the window loaded, reached by the same file.
struct BarrageRecorder
{
    BarrageRecorder() : lib(QCoreApplication::applicationDirPath() + "/libbarrage.so")
    {
        lib.load();
        calls = reinterpret_cast<int (*)(char*, int)>(lib.resolve("standin_barrage_calls"));
        clear = reinterpret_cast<void (*)()>(lib.resolve("standin_barrage_clear_calls"));
    }
    QStringList logins()
    {
        const int n = calls(nullptr, 0);
        QByteArray text(n + 1, '\0');
        calls(text.data(), n + 1);
        text.resize(n);
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts).filter("barrage_login(");
    }
    QLibrary lib;
    int (*calls)(char*, int) = nullptr;
    void (*clear)() = nullptr;
};

// The bullet-comment library links libcurl and its tree of libraries: with
// the first-paint switch its login (and with it the loading) waits for the
// first paint; without it, it happens at once. Nobody is signed in here, so
// the login is a guest's.
TEST_F(MainWindow, BarrageLoginWaitsForTheFirstPaint)
{
    struct Reset
    {
        ~Reset() { ULKMainDialog::setSetUpAfterFirstPaint(false); }
    } reset;
    BarrageRecorder barrage;
    ASSERT_TRUE(barrage.calls && barrage.clear);
    const QStringList guest{"barrage_login(-1,***,***)"};
    for (const bool afterPaint : {true, false}) {
        ULKMainDialog::setSetUpAfterFirstPaint(afterPaint);
        barrage.clear();
        auto* w = new ULKMainDialog;
        w->initSubAreas();
        if (afterPaint) {
            // Turns of the event loop are no paint.
            ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() > 0; }, 10000));
            QTest::qWait(300);
            EXPECT_TRUE(barrage.logins().isEmpty()) << barrage.logins().join('\n').toStdString();
            w->show();
            ASSERT_TRUE(waitFor([&] { return !barrage.logins().isEmpty(); }, 10000));
        }
        EXPECT_EQ(barrage.logins(), guest) << afterPaint;
        delete w;
    }
}

// Rounded corners of 15 pixels cut the window's shape.
TEST_F(MainWindow, WindowIsRounded)
{
    ULKMainDialog w;
    const QRegion shape = w.mask();
    const QRect all = w.rect();
    EXPECT_EQ(shape.boundingRect(), all);
    for (const QPoint corner : {all.topLeft(), all.topRight(), all.bottomLeft(), all.bottomRight()})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_FALSE(shape.contains(QPoint(3, 3)));
    EXPECT_TRUE(shape.contains(QPoint(15, 15)));
    EXPECT_TRUE(shape.contains(QPoint(all.center().x(), 0)));
    EXPECT_TRUE(shape.contains(QPoint(0, all.center().y())));
}

TEST_F(MainWindow, PicturesGoToTheirPlaces)
{
    auto* w = new ULKMainDialog;
    QList<QPair<Catcher, QString>> cards;
    for (int i = 0; i < 3; ++i)
        cards.append({Catcher(900 + i, 50 + i, 2, 10, "娃娃", "x&ezviz=123456789&ezviz_channel=1",
                              "x&ezviz=987654321&ezviz_channel=1", "", "", 0, "i:none.png"),
                      "i:none.png"});
    w->slotDataList(cards, 1);
    ASSERT_EQ(w->catcherModel()->count(), 3);
    w->toyInformationModel()->addToyInformation(ToyInformation(1, "n", "s", 0, "f", "m"));
    w->toyInformationModel()->addToyInformation(ToyInformation(2));
    w->recordModel()->addRecord(RecordData(1, "p", 7, "d", "r", 3, "a:p.png", "o"));

    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(Qt::red);
    struct Case { DataType type; int index; QString key; bool room; };
    const Case cases[] = {
        {RoomCardImage, 1, "k1", true}, {PrizeImage, 1, "k2", true}, {RecordPortrait, 0, "k3", false},
        {PlayerPortrait, 0, "k4", false}, {SpectatorPortrait, 0, "k5", false}, {RoomCoverImage, 0, "k6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        w->slotImage(c.type, c.index, red, c.key);
        // A card's copy is kept under a key of its own.
        const QString stored = c.type == RoomCardImage ? Catcher::imageCacheKey(c.key) : c.key;
        const QImage cached = c.room ? ImageCache::instance().cachedRoomImage(stored)
                                     : ImageCache::instance().cachedPortraitImage(stored);
        EXPECT_FALSE(cached.isNull());
    }
    EXPECT_EQ(w->catcherModel()->image(w->catcherModel()->index(0, 1)).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_NE(w->catcherModel()->image(w->catcherModel()->index(0, 0)).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(w->currentPlayerImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(w->form().playerbutton->icon().isNull());
    // The cover is cut from the middle at exactly the label's size.
    const QPixmap cover = w->form().defaultLabel->pixmap(Qt::ReturnByValue);
    EXPECT_EQ(cover.size(), w->form().defaultLabel->size());
    delete w;
}

// Once the video plays over the cover, the cover's pixels are let go, and
// a cover arriving after that is not kept either; a shown cover takes it.
TEST_F(MainWindow, CoverIsNotKeptUnderThePlayingVideo)
{
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    QLabel* cover = w->form().defaultLabel;
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(Qt::red);
    w->slotImage(RoomCoverImage, 0, red, "cover1");
    ASSERT_FALSE(cover->pixmap(Qt::ReturnByValue).isNull());
    emit w->insPlayStart();
    EXPECT_TRUE(cover->isHidden());
    EXPECT_TRUE(cover->pixmap(Qt::ReturnByValue).isNull());
    w->slotImage(RoomCoverImage, 0, red, "cover2");
    EXPECT_TRUE(cover->pixmap(Qt::ReturnByValue).isNull());
    // The next room shows the cover before asking for its picture.
    cover->show();
    w->slotImage(RoomCoverImage, 0, red, "cover2");
    EXPECT_EQ(cover->pixmap(Qt::ReturnByValue).size(), cover->size());
    delete w;
}

TEST_F(MainWindow, CardsWithoutToyAreSkippedAndKnownRoomsUpdated)
{
    auto* w = new ULKMainDialog;
    QList<QPair<Catcher, QString>> cards{
        {Catcher(1, 0, 2, 10, "无娃娃", "", "", "", "", 0, "i:a.png"), "i:a.png"},
        {Catcher(2, 5, 2, 10, "有娃娃", "", "", "", "", 0, "i:b.png"), "i:b.png"},
    };
    w->slotDataList(cards, 1);
    EXPECT_EQ(w->catcherModel()->count(), 1);
    QList<QPair<Catcher, QString>> again{
        {Catcher(2, 5, 3, 10, "有娃娃", "", "", "小红", "a:x.png", 42, "i:b.png"), "i:b.png"}};
    w->slotDataList(again, 2);
    EXPECT_EQ(w->catcherModel()->count(), 1);
    EXPECT_EQ(w->catcherModel()->status(w->catcherModel()->index(0, 0)),
              Catcher::statusFromState(3));
    delete w;
}

// A window deleted while its replies are still on the way: none of them may
// reach it afterwards (under AddressSanitizer a late one is a use after free).
TEST_F(MainWindow, RepliesInFlightNeverReachADeletedWindow)
{
    struct Case { const char* name; std::function<void(ULKMainDialog*)> start; std::string path; };
    const Case cases[] = {
        {"room list", [](ULKMainDialog* w) { w->requestRoomList(1); }, "game/room/recommend"},
        {"room info", [](ULKMainDialog* w) { w->requestRoomInfo(105); }, "common/room/info/105"},
        {"card picture", [](ULKMainDialog* w) { w->requestImage(RoomCardImage, 0, "i:doll/3_icon.png?late=1"); },
         "image/doll/3_icon.png"},
        {"prize picture", [](ULKMainDialog* w) { w->requestImage(PrizeImage, 1, "i:detail/4_1.png?late=1"); },
         "image/detail/4_1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.control("reset");
        service.control("script", {{"path", c.path}, {"delay_ms", 600}});
        auto* w = new ULKMainDialog;
        QPointer<ULKMainDialog> alive(w);
        c.start(w);
        // Wait until the service holds the request, then delete the window.
        ASSERT_TRUE(waitFor([&] { return !queriesOf(service, c.path).isEmpty(); }, 5000));
        delete w;
        ASSERT_TRUE(alive.isNull());
        // The delayed reply arrives now and must find nobody.
        QTest::qWait(900);
        const auto rec = service.control("recorded", {{"path", c.path}});
        ASSERT_FALSE(rec.value("requests", nlohmann::json::array()).empty());
        EXPECT_EQ(rec["requests"][0].value("status", 0), 200);
    }
}

TEST_F(MainWindow, EscapeNeitherClosesNorHidesTheWindow)
{
    auto* w = new ULKMainDialog;
    QSignalSpy rejected(w, &QDialog::rejected);
    QSignalSpy finished(w, &QDialog::finished);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Escape, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    // The key is left to others, not taken by the window.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_TRUE(w->isVisible());
    delete w;
}

// The first room is marked as chosen whether its picture comes later, never
// comes, or is already at hand when the list arrives.
TEST_F(MainWindow, TheFirstRoomIsMarkedChosenWhateverItsPicture)
{
    QImage green(20, 20, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ImageCache::instance().cacheRoomImage("i:at-hand.png", green);
    for (const char* picture : {"i:none.png", "i:at-hand.png"}) {
        SCOPED_TRACE(picture);
        auto* w = new ULKMainDialog;
        w->initSubAreas();
        QList<QPair<Catcher, QString>> cards;
        for (int i = 0; i < 2; ++i)
            cards.append({Catcher(950 + i, 60 + i, 2, 10, "娃娃", "", "", "", "", 0, picture), picture});
        // Looked at before anything else can happen (a picture, a refresh).
        w->slotDataList(cards, 1);
        const QModelIndex first = w->catcherModel()->index(0, 0);
        EXPECT_EQ(w->currentRoomIndex(), first);
        EXPECT_TRUE(w->form().machineTableView->selectionModel()->isSelected(first));
        delete w;
    }
}

// While the GUI thread is still busy (building and showing the window), the
// first page's card pictures are fetched already: when the page is handled
// they are in the cards at once, for the window's first frame.
TEST_F(MainWindow, FirstPagePicturesAreFetchedWhileTheWindowIsBusy)
{
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    // After the window's own handler: what the page left in the first card.
    QImage firstPicture;
    QObject::connect(w, &ULKMainDialog::signalDataList, w, [&](const QList<QPair<Catcher, QString>>&, int page) {
        if (page == 1 && firstPicture.isNull())
            firstPicture = w->catcherModel()->index(0, 0).data(CatcherDataModel::ImgRole).value<QImage>();
    });
    QSet<QString> fetchedOnce;
    auto dollPictures = [&] {
        int n = 0;
        fetchedOnce.clear();
        const nlohmann::json recorded = service.control("recorded");
        for (const auto& r : recorded.value("requests", nlohmann::json::array())) {
            const std::string path = r.value("path", "");
            if (path.rfind("image/doll/", 0) == 0) {
                ++n;
                fetchedOnce.insert(QString::fromStdString(path));
            }
        }
        return n;
    };
    // No event is handled here: only the transfer threads can fetch them.
    QElapsedTimer busy;
    busy.start();
    while (dollPictures() < 12 && busy.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_GE(dollPictures(), 12);
    // Decoding takes milliseconds; a loaded machine gets ample time.
    QThread::msleep(1000);
    ASSERT_TRUE(waitFor([&] { return !firstPicture.isNull(); }));
    // The 300 x 300 doll, at the card's size.
    EXPECT_EQ(firstPicture.size(), QSize(Catcher::imageSide(), Catcher::imageSide()));
    EXPECT_NE(firstPicture.cacheKey(), Catcher::defaultImage().cacheKey());
    // Handed over, not fetched a second time.
    QTest::qWait(300);
    EXPECT_EQ(dollPictures(), fetchedOnce.size());
    delete w;
}

// A refresh or an arriving card picture keeps the chosen card selected and
// leaves the list where the user scrolled it.
TEST_F(MainWindow, RefreshAndPicturesKeepTheSelectionAndTheScrollPosition)
{
    service.control("rooms", {{"add", 25}});
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(waitFor([&] { return w->catcherModel()->count() == 37 && w->currentRoomIndex().isValid(); }));
    QTableView* view = w->form().machineTableView;
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 600);
    const QModelIndex chosen = w->currentRoomIndex();

    struct Step { const char* name; std::function<void()> run; };
    QImage blue(30, 30, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const Step steps[] = {
        {"refresh", [&] {
             const int before = queriesOf(service, "game/room/recommend").size();
             w->refreshRoomsTick();
             // Both pages answered and applied.
             ASSERT_TRUE(waitFor([&] { return queriesOf(service, "game/room/recommend").size() >= before + 2; }));
             QTest::qWait(300);
         }},
        {"card picture", [&] { w->slotImage(RoomCardImage, 30, blue, "i:blue.png"); }},
        {"player change", [&] {
             QList<QPair<Catcher, QString>> again{
                 {Catcher(w->catcherModel()->roomId(w->catcherModel()->index(15, 0)), 9, 3, 10, "x", "", "",
                          "小红", "a:x.png", 42, "i:b.png"),
                  "i:b.png"}};
             w->slotDataList(again, 3);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        bar->setValue(bar->maximum() - 100);
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 400);
        step.run();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_EQ(w->currentRoomIndex(), chosen);
        EXPECT_EQ(view->selectionModel()->currentIndex(), chosen);
        EXPECT_TRUE(view->selectionModel()->isSelected(chosen));
    }
    delete w;
}

TEST(MainWindowText, LongNamesAreElidedWithTheFullNameInTheToolTip)
{
    QLabel label;
    label.resize(52, 18);
    const QString name = "一个非常非常长的玩家名字";
    ULKMainDialog::setElidedText(name, &label);
    EXPECT_EQ(shownToolTip(label.toolTip()), name);
    EXPECT_NE(label.text(), name);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    ULKMainDialog::setElidedText("短", &label);
    EXPECT_EQ(label.text(), "短");
    ULKMainDialog::setElidedText("x", nullptr); // no label: nothing
}

TEST(MainWindowVideo, MessagesBecomeSignalsOnlyForKnownTypesAndAWindow)
{
    auto* w = new ULKMainDialog;
    QSignalSpy exception(w, &ULKMainDialog::insPlayException);
    QSignalSpy reconnect(w, &ULKMainDialog::insPlayReconnectException);
    QSignalSpy start(w, &ULKMainDialog::insPlayStart);
    QSignalSpy stop(w, &ULKMainDialog::insPlayStop);
    for (unsigned type = 0; type < 7; ++type) {
        ULKMainDialog::messageHandler("s", type, 7, "UE001", w);
        ULKMainDialog::messageHandler("s", type, 7, "UE001", nullptr);
    }
    ULKMainDialog::messageHandler(nullptr, 0, 1, nullptr, w);
    EXPECT_EQ(exception.count(), 2);
    EXPECT_EQ(exception.at(0).at(1).toByteArray(), "UE001");
    EXPECT_EQ(exception.at(1).at(1).toByteArray(), "");
    EXPECT_EQ(reconnect.count(), 1);
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(stop.count(), 1);
    delete w;
}

} // namespace
