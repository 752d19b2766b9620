// The viewers of a room against the stand-in service: paging, refresh, bad
// pages, the card request, and the main window's strip and card.
#include "api/current_user.h"
#include "mainwindow/ULKMainDialog.h"
#include "service_client.h"
#include "window_fixture.h"
#include "windows/CatcherDataModel.h"
#include "windows/OnlineRoomSpectator.h"
#include "windows/PlainText.h"
#include "windows/UserCard.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Tests add every viewer this room shows themselves, through join(); the scripted rule in
// BadPagesDrawAnEmptyStripAndKeepTheWindowAlive writes the same number into its path literally, so
// both must change together.
constexpr int kEmptyRoom = 105; // a demo room nobody watches

// Each test gets one panel that draws into one strip; a test that needs clean recorded requests or
// joins calls service.control("reset") itself.
class Viewers : public ServiceWindow
{
protected:
    void SetUp() override
    {
        ServiceWindow::SetUp();
        // Wired before any refresh, so rows and portraits land in strip and stripUids() can read
        // them.
        panel.setListWidget(&strip);
        // A default-constructed user, so the strip holds only the viewers a test joins;
        // TheSignedInUserAlwaysSeesThemself sets a real user and puts this default back.
        web::korrin::api::current_user::set(web::korrin::model::user());
    }

    // Posts the uid and room to the join or leave endpoint; ASSERT_EQ in a void helper fails the
    // test but returns only from this helper.
    void join(int room, int uid, bool leave = false)
    {
        servicetest::Client client(service.port());
        const auto r = client.raw("POST", leave ? "/_live/barrage/leave" : "/_live/barrage/join",
                                  nlohmann::json{{"uid", uid}, {"room", room}}.dump());
        ASSERT_EQ(r.status, 200);
    }

    // Pages of a room's online list the service was asked for.
    QList<int> pagesAsked(int room)
    {
        // Filters the service's request log in recorded order, duplicates kept, so three refreshes
        // of an empty room give {1, 1, 1}.
        QList<int> pages;
        const auto rec = service.control("recorded");
        const std::string prefix = "public/onlinelist/" + std::to_string(room) + "/";
        for (const auto& r : rec.value("requests", nlohmann::json::array())) {
            std::string path = r.value("path", "");
            // Strips leading slashes so "/public/onlinelist/105/3" and "public/onlinelist/105/3"
            // both match.
            while (!path.empty() && path[0] == '/')
                path.erase(0, 1);
            // The trailing slash in the prefix keeps room 1 from matching room 105's pages;
            // std::stoi reads the leading digits after it, so ".../105/3" gives 3.
            if (path.compare(0, prefix.size(), prefix) == 0)
                pages << std::stoi(path.substr(prefix.size()));
        }
        return pages;
    }

    // Runs one refresh of `room` and waits until it is drawn.
    bool refresh(int room)
    {
        // The spy is made before the call so that a count signal emitted during it is still
        // caught.
        QSignalSpy count(&panel, &OnlineRoomSpectator::signals_spectatorCount);
        panel.sendRoomSpecWidget(room);
        // Needs exactly one count signal and a panel that is no longer busy; false if waitFor
        // gives up.
        return waitFor([&] { return count.size() == 1 && !panel.isBusy(); });
    }

    // Reads the uid each row keeps at Qt::UserRole + 1, in row order.
    QList<int> stripUids() const
    {
        QList<int> uids;
        for (int i = 0; i < strip.count(); ++i)
            uids << strip.item(i)->data(Qt::UserRole + 1).toInt();
        return uids;
    }

    // Declared before panel, so members are destroyed in reverse order and the panel, which SetUp
    // gives this strip's address, goes first.
    QListWidget strip;
    OnlineRoomSpectator panel;
};

TEST_F(Viewers, PagesAreGatheredUpToTheFifthAndDrawn)
{
    // The expected lists match pages of ten read until one comes back empty, never past the fifth:
    // 23 viewers give 10, 10, 3, then an empty fourth; 60 stop at five full pages and draw 50.
    struct Case { int viewers; QList<int> pages; int drawn; };
    const Case cases[] = {
        {0, {1}, 0},
        {10, {1, 2}, 10},
        {23, {1, 2, 3, 4}, 23},
        // Five full pages: the fifth is drawn too, no sixth is asked for.
        {60, {1, 2, 3, 4, 5}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewers);
        // Clears joins and the request log so pagesAsked sees only this case's pages.
        service.control("reset");
        for (int i = 0; i < c.viewers; ++i)
            join(kEmptyRoom, 30001 + i);
        // A new panel and list per case, so rows drawn for an earlier case cannot carry over.
        OnlineRoomSpectator fresh;
        QListWidget list;
        fresh.setListWidget(&list);
        QSignalSpy count(&fresh, &OnlineRoomSpectator::signals_spectatorCount);
        QSignalSpy portraits(&fresh, &OnlineRoomSpectator::signals_requestPortrait);
        fresh.sendRoomSpecWidget(kEmptyRoom);
        ASSERT_TRUE(waitFor([&] { return count.size() == 1; }));
        QTest::qWait(200); // a stray next page would be asked for by now
        EXPECT_EQ(pagesAsked(kEmptyRoom), c.pages);
        EXPECT_EQ(count.at(0).at(0).toInt(), c.drawn);
        EXPECT_EQ(list.count(), c.drawn);
        // One portrait request per drawn row.
        EXPECT_EQ(portraits.size(), c.drawn);
        EXPECT_FALSE(fresh.isBusy());
        if (c.drawn > 0) {
            EXPECT_EQ(list.item(0)->data(Qt::UserRole + 1).toInt(), 30001);
            // Enabled only, so a row cannot be selected or edited.
            EXPECT_EQ(list.item(0)->flags(), Qt::ItemIsEnabled);
            EXPECT_EQ(list.item(0)->sizeHint(), QSize(30, 30));
            // The second argument of the request is the viewer's portrait path, built from the
            // uid.
            EXPECT_EQ(portraits.at(0).at(1).toString(), "a:portrait/30001.png");
        }
    }
}

TEST_F(Viewers, ARefreshKeepsWhoStayedDropsWhoLeftAndAddsWhoCame)
{
    for (int uid : {30001, 30002, 30003})
        join(kEmptyRoom, uid);
    ASSERT_TRUE(refresh(kEmptyRoom));
    ASSERT_EQ(stripUids(), QList<int>({30001, 30002, 30003}));
    // Portraits arrived for the three rows.
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Portraits are matched to rows by index, as the panel asked for them.
    for (int row = 0; row < 3; ++row)
        panel.processSpecportrait(red, row);
    QListWidgetItem* first = strip.item(0);
    QListWidgetItem* third = strip.item(2);
    // The icon's cache key changes if the icon is replaced, so comparing it later shows the row
    // kept its portrait.
    const qint64 portraitKey = first->icon().cacheKey();
    // A portrait for a row that does not exist is ignored.
    panel.processSpecportrait(red, 3);
    panel.processSpecportrait(red, -1);

    join(kEmptyRoom, 30002, true);
    join(kEmptyRoom, 30004);
    // Spied only now, so only the second refresh's portrait requests are counted.
    QSignalSpy portraits(&panel, &OnlineRoomSpectator::signals_requestPortrait);
    ASSERT_TRUE(refresh(kEmptyRoom));
    EXPECT_EQ(stripUids(), QList<int>({30001, 30003, 30004}));
    // The same item objects survive the refresh; the third row moves up to row 1 once 30002 is
    // dropped.
    EXPECT_EQ(strip.item(0), first);
    EXPECT_EQ(strip.item(1), third);
    EXPECT_EQ(first->icon().cacheKey(), portraitKey);
    // Only the newcomer's portrait is asked for, at its row.
    ASSERT_EQ(portraits.size(), 1);
    EXPECT_EQ(portraits.at(0).at(0).toInt(), 2);
    EXPECT_EQ(portraits.at(0).at(1).toString(), "a:portrait/30004.png");

    // Everyone gone: the strip is emptied.
    for (int uid : {30001, 30003, 30004})
        join(kEmptyRoom, uid, true);
    ASSERT_TRUE(refresh(kEmptyRoom));
    EXPECT_EQ(strip.count(), 0);
}

TEST_F(Viewers, PortraitsThatComeBackAtOnceFindTheirRows)
{
    // A cached portrait is answered while the request is still being made.
    QImage face(40, 40, QImage::Format_ARGB32);
    face.fill(Qt::magenta);
    // A direct connection on this thread answers while the panel is still emitting, before the
    // request call returns.
    QObject::connect(&panel, &OnlineRoomSpectator::signals_requestPortrait, &panel,
            [&](int index, QString) { panel.processSpecportrait(face, index); });
    for (int uid : {30001, 30002})
        join(kEmptyRoom, uid);
    ASSERT_TRUE(refresh(kEmptyRoom));
    join(kEmptyRoom, 30003);
    ASSERT_TRUE(refresh(kEmptyRoom));
    ASSERT_EQ(strip.count(), 3);
    for (int row = 0; row < 3; ++row) {
        // Drawn at 62 x 62: a magenta centre and a transparent corner show the 40 x 40 face was
        // made round for every row, including the one added by the second refresh.
        const QImage icon = strip.item(row)->icon().pixmap(62, 62).toImage();
        EXPECT_EQ(QColor(icon.pixel(31, 31)), QColor(Qt::magenta)) << row;
        EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0) << row;
    }
}

TEST_F(Viewers, WithoutARoomNothingIsAsked)
{
    // A tick, a room id of 0 and a negative id, all before any room is known.
    panel.refreshRoomSpecTimer();
    panel.sendRoomSpecWidget(0);
    panel.sendRoomSpecWidget(-3);
    QTest::qWait(200);
    // The current room is kept as a string and stays "0".
    EXPECT_EQ(panel.currentRoom(), "0");
    EXPECT_FALSE(panel.isBusy());
    const auto rec = service.control("recorded");
    for (const auto& r : rec.value("requests", nlohmann::json::array()))
        EXPECT_EQ(r.value("path", "").find("onlinelist"), std::string::npos);

    // Once a room is known, a tick or a room id of 0 refreshes that room.
    ASSERT_TRUE(refresh(kEmptyRoom));
    QSignalSpy count(&panel, &OnlineRoomSpectator::signals_spectatorCount);
    panel.refreshRoomSpecTimer();
    ASSERT_TRUE(waitFor([&] { return count.size() == 1; }));
    panel.sendRoomSpecWidget(0);
    ASSERT_TRUE(waitFor([&] { return count.size() == 2; }));
    // One page-1 request each from the refresh, the tick and the room-0 call; the room is empty,
    // so no second page is asked.
    EXPECT_EQ(pagesAsked(kEmptyRoom), QList<int>({1, 1, 1}));
}

TEST_F(Viewers, TheSignedInUserAlwaysSeesThemself)
{
    web::korrin::model::user me;
    me.uid = 10001;
    me.nickname_ = "小明同学";
    me.portrait = "a:portrait/10001.png";
    // Set before the refresh so the panel can append the signed-in user after the service's list.
    web::korrin::api::current_user::set(me);
    join(kEmptyRoom, 30001);
    ASSERT_TRUE(refresh(kEmptyRoom));
    EXPECT_EQ(stripUids(), QList<int>({30001, 10001}));
    // Listed by the service already: not twice.
    join(kEmptyRoom, 10001);
    ASSERT_TRUE(refresh(kEmptyRoom));
    EXPECT_EQ(stripUids(), QList<int>({30001, 10001}));
    // Restores the default that SetUp sets.
    web::korrin::api::current_user::set(web::korrin::model::user());
}

TEST_F(Viewers, BadPagesDrawAnEmptyStripAndKeepTheWindowAlive)
{
    struct Case { std::string body; int status; int code; };
    // Each case scripts page 1 with a replaced body, an HTTP status, or an answer code; -1 leaves
    // the code alone and 0 leaves the status alone.
    const Case cases[] = {{"html", 0, -1}, {"empty", 0, -1}, {"", 500, -1}, {"", 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status) + " " + std::to_string(c.code));
        service.control("reset");
        join(kEmptyRoom, 30001);
        ASSERT_TRUE(refresh(kEmptyRoom));
        // One row drawn first, so an emptied strip afterwards shows the bad page cleared it.
        ASSERT_EQ(strip.count(), 1);
        nlohmann::json rule = {{"path", "public/onlinelist/105/1"}};
        if (!c.body.empty())
            rule["body"] = c.body;
        if (c.status)
            rule["status"] = c.status;
        if (c.code >= 0)
            rule["code"] = c.code;
        ASSERT_TRUE(service.control("script", rule).value("ok", false));
        // Second-page requests before the bad refresh, so a bad first page that still led to page
        // 2 would be seen.
        const int secondPages = pagesAsked(kEmptyRoom).count(2);
        bool ticked = false;
        // The timer firing after the bad page shows the event loop still runs.
        QTimer::singleShot(50, [&] { ticked = true; });
        ASSERT_TRUE(refresh(kEmptyRoom));
        EXPECT_TRUE(waitFor([&] { return ticked; }, 2000));
        EXPECT_EQ(strip.count(), 0);
        EXPECT_EQ(pagesAsked(kEmptyRoom).count(2), secondPages);
    }
}

TEST_F(Viewers, CardDataComesOnlyFromAnAnswerWithCodeZero)
{
    join(kEmptyRoom, 20002);
    ASSERT_TRUE(refresh(kEmptyRoom));
    QImage blue(62, 62, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    // A portrait for row 0 so its card can carry one.
    panel.processSpecportrait(blue, 0);

    servicetest::Client client(service.port());
    // Fetched directly from the service, to compare with what the card request brings.
    const auto expected = client.get("common/user/info/20002");
    ASSERT_EQ(expected.code(), 0);

    QSignalSpy cards(&panel, &OnlineRoomSpectator::signals_usercardinfo);
    // Row 0, not direct: the uid comes from the row, not from the third argument.
    panel.requestUserInfo(0, false, 0, QPixmap());
    ASSERT_TRUE(waitFor([&] { return cards.size() == 1; }));
    auto info = cards.at(0).at(0).value<SpectatorInfo>();
    EXPECT_EQ(info.uid, "20002");
    EXPECT_EQ(info.nickname, expected.data()["nickname"].get<std::string>());
    EXPECT_EQ(info.gender, expected.data()["gender"].get<int>());
    EXPECT_EQ(info.spoils, expected.data()["spoils"].get<int>());
    EXPECT_TRUE(info.portraitValid);
    EXPECT_FALSE(info.portrait.isNull());

    // A direct request (the player button) brings its own portrait.
    QPixmap face(100, 80);
    face.fill(Qt::green);
    // A direct request gives uid and picture itself; the 100 x 80 picture comes back at 62 x 62.
    panel.requestUserInfo(-1, true, 20005, face);
    ASSERT_TRUE(waitFor([&] { return cards.size() == 2; }));
    info = cards.at(1).at(0).value<SpectatorInfo>();
    EXPECT_EQ(info.uid, "20005");
    EXPECT_TRUE(info.portraitValid);
    EXPECT_EQ(info.portrait.availableSizes().value(0), QSize(62, 62));

    // Unknown user, an error page, a row without a viewer: no card at all.
    panel.requestUserInfo(-1, true, 99999999, face);
    // Scripts an HTML body for 20002's info, so the next row-0 request gets an error page.
    service.control("script", {{"path", "common/user/info/20002"}, {"body", "html"}});
    panel.requestUserInfo(0, false, 0, QPixmap());
    panel.requestUserInfo(7, false, 0, QPixmap());
    // Long enough for any of the four requests to have answered; the count must stay at two.
    QTest::qWait(600);
    EXPECT_EQ(cards.size(), 2);
}

TEST_F(Viewers, MainWindowStripOpensTheCardOfTheClickedViewer)
{
    // The unique_ptr owns the dialog, so it is destroyed when the test ends, however it ends.
    std::unique_ptr<ULKMainDialog> owner(new ULKMainDialog);
    ULKMainDialog* w = owner.get();
    w->initSubAreas();
    // Waits until the dialog has chosen a room, whose id the joins need.
    ASSERT_TRUE(waitFor([&] { return w->currentRoomIndex().isValid(); }));
    const int room = w->currentRoomId();
    ASSERT_GT(room, 0);
    for (int i = 0; i < 6; ++i)
        join(room, 40001 + i);
    QSignalSpy count(w, &ULKMainDialog::signalUpdateSpectator);
    emit w->signalSelectRoomChange(room);
    // At least six, since the room may already hold other viewers.
    ASSERT_TRUE(waitFor([&] { return !count.isEmpty() && count.last().at(0).toInt() >= 6; }));
    QListWidget* strip = w->form().speciconlistwidget;
    EXPECT_EQ(strip->count(), count.last().at(0).toInt());
    // The portraits come in round.
    ASSERT_TRUE(waitFor([&] {
        const QImage icon = strip->item(0)->icon().pixmap(62, 62).toImage();
        return !icon.isNull() && qAlpha(icon.pixel(1, 1)) == 0 && qAlpha(icon.pixel(31, 31)) == 255;
    }));

    const int row = strip->count() - 1;
    const int uid = strip->item(row)->data(Qt::UserRole + 1).toInt();
    QString shown;
    QRect where;
    // Parented to the dialog, so it is deleted with it.
    QTimer* poll = new QTimer(w);
    QObject::connect(poll, &QTimer::timeout, [&] {
        // The card's parent window is not shown here, so it is not the
        // application's active modal widget: look for it among the children.
        auto* card = w->findChild<UserCard*>();
        // Only a visible, modal card counts; the card is closed here so the test does not block on
        // it.
        if (card && card->isVisible() && card->isModal()) {
            poll->stop();
            shown = shownToolTip(card->findChild<QLabel*>("nickname1")->toolTip());
            where = card->geometry();
            card->close();
        }
    });
    poll->start(20);
    // The current row and the clicked item both point at the last row before the click is emitted.
    strip->setCurrentRow(row);
    emit strip->itemClicked(strip->item(row));
    const bool opened = waitFor([&] { return !shown.isEmpty(); }, 10000);
    poll->stop();
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown, QStringLiteral("玩家%1").arg(uid));
    // The card opens at a fixed offset from the window's top-left.
    EXPECT_EQ(where.topLeft(), w->pos() + QPoint(446, 221));
}

} // namespace
