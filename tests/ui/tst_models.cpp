// The three list models and their records: roles, role names, size hints,
// resets, and the card record's status, camera and name rules.
#include "ui_test_util.h"

#include "windows/CaptureDataModel.h"
#include "windows/Catcher.h"
#include "windows/CatcherDataModel.h"
#include "windows/ImageCache.h"
#include "windows/ToyInformationDataModel.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Stands in for the main window: counts the requests to select its room again.
class Window : public QObject
{
    Q_OBJECT
public:
    // The models under test are given this object as parent, and the tests read this count to
    // learn which model changes called back into it.
    int reselected = 0;
public slots:
    // A public slot, so it can be reached through Qt's meta-object system as well as by a direct
    // call; each call adds one.
    void reselectCurrentRoom() { ++reselected; }
};

// Two calls with the same colour give pictures that compare equal under QImage's operator==, so a
// test can check that the stored picture is the one it gets back.
QImage solid(const QColor& colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Per the constructor test, the master address yields serial 123456789 on channel 2 and the slave
// address yields 987654321 on channel 1.
const QString kMaster = QStringLiteral("rtmp://live.example/m?k=1&ezviz=123456789&ezviz_channel=2");
const QString kSlave = QStringLiteral("rtmp://live.example/s?k=1&ezviz=987654321&ezviz_channel=1");

// The card's values are derived from roomId: toy roomId*10 unless a non-zero toyId is given, price
// roomId+5, and player uid roomId*100. For example, card(2, 5) gives room 2, toy 20, state 5,
// price 7, name 房间2 and image URL pic2. A toyId of 0 cannot be requested, because 0 selects the
// default.
Catcher card(int roomId, int state = 2, int toyId = 0)
{
    // The argument order, as the getter test confirms, is room, toy, state, price, name, master
    // stream, slave stream, player name, portrait, uid and image URL.
    return Catcher(roomId, toyId ? toyId : roomId * 10, state, roomId + 5, QStringLiteral("房间%1").arg(roomId),
                   kMaster, kSlave, QStringLiteral("player%1").arg(roomId), QStringLiteral("portrait%1").arg(roomId),
                   roomId * 100, QStringLiteral("pic%1").arg(roomId));
}

// Watches one model's resets and row changes.
struct Spies
{
    // The spies start counting when this object is built. Tests that add rows before building it
    // therefore see only the signals of the later calls.
    explicit Spies(QAbstractItemModel* model)
        : aboutToReset(model, &QAbstractItemModel::modelAboutToBeReset)
        , reset(model, &QAbstractItemModel::modelReset)
        , inserted(model, &QAbstractItemModel::rowsAboutToBeInserted)
        , removed(model, &QAbstractItemModel::rowsAboutToBeRemoved)
    {
    }
    // Only modelReset is counted here; tests read aboutToReset separately to check that each reset
    // was announced first.
    int resets() const { return reset.count(); }
    QSignalSpy aboutToReset;
    QSignalSpy reset;
    // Only the about-to forms of insert and remove are watched. Their arguments are (parent,
    // first, last), which is why tests read at(1) and at(2).
    QSignalSpy inserted;
    QSignalSpy removed;
};

// ---- Catcher ------------------------------------------------------------

TEST(Catcher, StatusFromRoomState)
{
    // Room state 2 maps to status 1, and states 3 through 6 map to status 2. Every other state
    // maps to status 3, including 7, 1, 0 and negative values.
    const std::pair<int, int> cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2},
                                         {7, 3}, {1, 3}, {0, 3}, {-101, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(Catcher::statusFromState(c.first), c.second) << "state " << c.first;
        // The same mapping is expected from a card built with that state, so the constructor
        // stores the mapped status rather than the raw state.
        EXPECT_EQ(card(1, c.first).status(), c.second) << "state " << c.first;
    }
}

TEST(Catcher, CameraSerialAndChannelFromStreamAddress)
{
    struct Case
    {
        QString stream;
        QString serial;
        int channel;
    };
    // The second case puts the channel before the serial and still expects channel 7, so the order
    // of the two parameters does not matter. A channel text that does not start with a digit, like
    // x3, gives 0.
    const Case cases[] = {
        {kMaster, "123456789", 2},
        {"rtmp://a/b?k=1&ezviz_channel=7&ezviz=123456789", "123456789", 7},
        // Nothing behind the digits: the serial runs to the end.
        {"rtmp://a/b?x=1&ezviz=123456789", "123456789", 0},
        // A non-digit right behind the marker gives an empty serial.
        {"rtmp://a/b?x=1&ezviz=abc&ezviz_channel=x3", "", 0},
        // No marker: the same arithmetic from position -1.
        {"abcdef12345x", "12345", 0},
        {"abcdefghijklmn42", "", 42},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        // A static call, so the parsing can be checked without building a card; the pair holds the
        // serial first and the channel second.
        const QPair<QString, int> camera = Catcher::cameraFromStream(c.stream);
        EXPECT_EQ(camera.first, c.serial) << c.stream.toStdString();
        EXPECT_EQ(camera.second, c.channel) << c.stream.toStdString();
    }
}

TEST(Catcher, ConstructorKeepsEveryField)
{
    const Catcher c(7, 70, 4, 12, QStringLiteral("短名"), kMaster, kSlave, QStringLiteral("玩家"),
                    QStringLiteral("face.png"), 700, QStringLiteral("room.png"));
    EXPECT_EQ(c.roomId(), 7);
    EXPECT_EQ(c.toyId(), 70);
    // Room state 4 is stored as status 2 through statusFromState.
    EXPECT_EQ(c.status(), 2);
    EXPECT_EQ(c.price(), 12);
    EXPECT_EQ(c.name(), QStringLiteral("短名"));
    EXPECT_EQ(c.playerName(), QStringLiteral("玩家"));
    EXPECT_EQ(c.playerPortrait(), QStringLiteral("face.png"));
    EXPECT_EQ(c.playerUid(), 700);
    EXPECT_EQ(c.imageUrl(), QStringLiteral("room.png"));
    // The serials and channels are parsed once from the two stream addresses when the card is
    // constructed.
    EXPECT_EQ(c.masterSerial(), QStringLiteral("123456789"));
    EXPECT_EQ(c.masterChannel(), 2);
    EXPECT_EQ(c.slaveSerial(), QStringLiteral("987654321"));
    EXPECT_EQ(c.slaveChannel(), 1);
    // A new card shows this picture until a real one is set, whatever its image URL says.
    const QImage defaultImage(Catcher::kDefaultImage);
    ASSERT_FALSE(defaultImage.isNull());
    EXPECT_EQ(c.image(), defaultImage);

    // A copy keeps the parsed camera fields and the picture.
    const Catcher copy(c);
    EXPECT_EQ(copy.masterSerial(), c.masterSerial());
    EXPECT_EQ(copy.image(), c.image());
    EXPECT_EQ(copy.playerUid(), 700);
}

// The default picture is decoded once and shared by every card (and every
// prize picture row), not decoded again for each.
TEST(Catcher, EveryCardSharesOneDecodedDefaultPicture)
{
    // The two cards have different image URLs, yet both are expected to start with the same
    // picture, so the URL is not used to pick the first picture.
    const Catcher a(1, 10, 2, 5, "a", "", "", "", "", 0, "i:a.png");
    const Catcher b(2, 20, 2, 5, "b", "", "", "", "", 0, "i:b.png");
    const ToyInformation row(2);
    ASSERT_FALSE(a.image().isNull());
    // An equal cacheKey and equal constBits mean both QImages point at one shared pixel buffer.
    // Read-only access never detaches it.
    EXPECT_EQ(a.image().cacheKey(), b.image().cacheKey());
    EXPECT_EQ(a.image().constBits(), b.image().constBits());
    EXPECT_EQ(row.image.constBits(), a.image().constBits());
    EXPECT_EQ(a.image(), QImage(Catcher::kDefaultImage));
}

TEST(Catcher, DisplayNameIsElidedOnlyWhenLongAndWide)
{
    // The expectations below are measured with this font against a 132 px limit. A name is
    // expected to be elided only when it has more than eight characters and is at least 132 px
    // wide.
    const QFontMetrics metrics(uitest::yahei(14, 51));

    // Eight characters stay whole even when wider than the card allows (no
    // glyph of the font is that wide, but tabs are).
    const QString eight = QStringLiteral("a\tb\tc\td\t");
    ASSERT_EQ(eight.size(), 8);
    // Tabs make this eight-character text at least 132 px wide, and it must still come back whole.
    ASSERT_GE(metrics.horizontalAdvance(eight), 132);
    EXPECT_EQ(Catcher::displayName(eight), eight);
    const QString nine = eight + QLatin1Char('e');
    // The elided form must match QFontMetrics::elidedText at 132 px with ElideRight exactly.
    EXPECT_EQ(Catcher::displayName(nine), metrics.elidedText(nine, Qt::ElideRight, 132));
    EXPECT_NE(Catcher::displayName(nine), nine);
    // Eight CJK characters also stay whole, whatever their width.
    EXPECT_EQ(Catcher::displayName(QStringLiteral("娃娃机娃娃机娃娃")), QStringLiteral("娃娃机娃娃机娃娃"));

    // Nine characters narrower than 132 px are kept.
    const QString nineNarrow = QStringLiteral("abcdefghi");
    ASSERT_LT(metrics.horizontalAdvance(nineNarrow), 132);
    EXPECT_EQ(Catcher::displayName(nineNarrow), nineNarrow);

    // A long, wide name is elided to 132 px at the right.
    const QString wide = QStringLiteral("超级无敌豪华大号毛绒娃娃机专区");
    ASSERT_GE(metrics.horizontalAdvance(wide), 132);
    const QString shown = Catcher::displayName(wide);
    EXPECT_EQ(shown, metrics.elidedText(wide, Qt::ElideRight, 132));
    EXPECT_NE(shown, wide);
    // U+2026 is the horizontal ellipsis that ElideRight appends.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(shown), 132);

    // The card keeps only the display name.
    EXPECT_EQ(Catcher(1, 1, 2, 1, wide, "", "", "", "", 0, "").name(), shown);
}

// ---- CatcherDataModel ---------------------------------------------------

TEST(CatcherDataModel, RoleNamesAndTwoCardsPerRow)
{
    CatcherDataModel model;
    // Qt::UserRole is 256, so the four roles are UserRole+1 through UserRole+4.
    const QHash<int, QByteArray> names{{257, "ImgRole"}, {258, "StatusRole"}, {259, "PriceRole"}, {260, "NameRole"}};
    EXPECT_EQ(model.roleNames(), names);
    EXPECT_EQ(model.rowCount(), 0);
    // Cards are laid out two per row, so the row count is the card count divided by two, rounded
    // up. Three cards make two rows.
    EXPECT_EQ(model.columnCount(), 2);

    model.addCatcher(card(1));
    model.addCatcher(card(2, 3));
    model.addCatcher(card(3, 7));
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.rowCount(), 2);

    // Card index = row * 2 + column.
    const QModelIndex third = model.index(1, 0);
    // Index (1, 0) is card 2, which is card(3, 7): state 7 gives status 3, and the price is 3+5 =
    // 8.
    EXPECT_EQ(model.data(third, 258).toInt(), 3);
    EXPECT_EQ(model.data(third, 259).toInt(), 8);
    EXPECT_EQ(model.data(third, 260).toString(), QStringLiteral("房间3"));
    EXPECT_EQ(model.data(third, 257).value<QImage>(), QImage(Catcher::kDefaultImage));
    // Index (0, 1) is card 1, which is card(2, 3): state 3 gives status 2.
    EXPECT_EQ(model.data(model.index(0, 1), 258).toInt(), 2);
    // Roles outside 257 to 260 give an invalid QVariant, including the display and size hint
    // roles.
    EXPECT_FALSE(model.data(third, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(third, Qt::SizeHintRole).isValid());

    // The right cell of the odd last row has no card.
    for (int role = 257; role <= 260; ++role)
        EXPECT_FALSE(model.data(model.index(1, 1), role).isValid()) << role;
    // The root index gives nothing for any role.
    EXPECT_FALSE(model.data(QModelIndex(), 258).isValid());
}

TEST(CatcherDataModel, EveryChangeIsAModelReset)
{
    Window window;
    // The window owns the model as its Qt parent and deletes it, so the test has no delete of its
    // own.
    auto* model = new CatcherDataModel(&window);
    Spies spies(model);

    model->addCatcher(card(1));
    model->addCatcher(card(2));
    // Each add is reported as a full reset rather than a row insertion; the last checks confirm
    // that no insert or remove signal is ever sent.
    EXPECT_EQ(spies.resets(), 2);
    EXPECT_EQ(spies.aboutToReset.count(), 2);

    // Card index 1 is the right cell of row 0, which is where the picture is read back.
    model->setImage(1, solid(Qt::red));
    EXPECT_EQ(spies.resets(), 3);
    EXPECT_EQ(model->image(model->index(0, 1)), solid(Qt::red));

    // Removing card 0 shifts the rest down, so room 2 moves to (0, 0).
    model->removeAt(0);
    EXPECT_EQ(spies.resets(), 4);
    EXPECT_EQ(model->count(), 1);
    EXPECT_EQ(model->roomId(model->index(0, 0)), 2);

    // Out of range: the reset is still announced, nothing is removed.
    model->removeAt(5);
    // Unlike setPlayer and setImage, an out-of-range removeAt still sends a reset.
    EXPECT_EQ(spies.resets(), 5);
    EXPECT_EQ(model->count(), 1);

    model->clear();
    EXPECT_EQ(spies.resets(), 6);
    EXPECT_EQ(model->count(), 0);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(spies.inserted.count(), 0);
    EXPECT_EQ(spies.removed.count(), 0);
}

TEST(CatcherDataModel, PlayerAndImageChangesReselectTheWindowsRoom)
{
    Window window;
    auto* model = new CatcherDataModel(&window);
    model->addCatcher(card(1, 2));
    model->addCatcher(card(2, 2));
    Spies spies(model);

    // The second argument becomes the card's status as given, not mapped through statusFromState.
    // The value 2 leaves status 2, whereas room state 2 would have mapped to 1.
    model->setPlayer(1, 2, QStringLiteral("新玩家"), QStringLiteral("new.png"), 42);
    EXPECT_EQ(spies.resets(), 1);
    // A player change resets the model and calls back into the parent window once.
    EXPECT_EQ(window.reselected, 1);
    EXPECT_EQ(model->status(model->index(0, 1)), 2);

    model->setImage(0, solid(Qt::green));
    EXPECT_EQ(spies.resets(), 2);
    EXPECT_EQ(window.reselected, 2);

    // Out of range: nothing at all.
    model->setPlayer(2, 2, "x", "y", 1);
    // A negative index is treated like one past the end.
    model->setPlayer(-1, 2, "x", "y", 1);
    model->setImage(2, solid(Qt::red));
    model->setImage(-1, solid(Qt::red));
    // An out-of-range setPlayer or setImage sends no reset and makes no callback.
    EXPECT_EQ(spies.resets(), 2);
    EXPECT_EQ(window.reselected, 2);

    // Adding, removing and clearing leave the selection to the window.
    model->addCatcher(card(3));
    model->removeAt(2);
    model->clear();
    // Only player and picture changes reach the window; adding, removing and clearing do not.
    EXPECT_EQ(window.reselected, 2);
}

TEST(CatcherDataModel, ImageFromTheProgramWideCache)
{
    Window window;
    auto* model = new CatcherDataModel(&window);
    model->addCatcher(card(1));
    Spies spies(model);

    // A cache miss returns false and leaves the model untouched.
    EXPECT_FALSE(model->setImageFromCache(0, QStringLiteral("tst_models/not-cached")));
    EXPECT_EQ(spies.resets(), 0);

    // The instance is program-wide, so the keys carry this file's prefix to keep them apart from
    // entries stored by other tests.
    ImageCache::instance().cacheRoomImage(QStringLiteral("tst_models/cached"), solid(Qt::blue));
    ImageCache::instance().cachePortraitImage(QStringLiteral("tst_models/portrait"), solid(Qt::blue));
    // Portraits are not room pictures.
    EXPECT_FALSE(model->setImageFromCache(0, QStringLiteral("tst_models/portrait")));
    // Index 1 does not exist with one card, so the call fails even though the key is cached.
    EXPECT_FALSE(model->setImageFromCache(1, QStringLiteral("tst_models/cached")));
    EXPECT_EQ(spies.resets(), 0);

    EXPECT_TRUE(model->setImageFromCache(0, QStringLiteral("tst_models/cached")));
    EXPECT_EQ(spies.resets(), 1);
    EXPECT_EQ(model->image(model->index(0, 0)), solid(Qt::blue));
    // A picture filled from the cache resets the model but, unlike setImage, does not call back
    // into the window.
    EXPECT_EQ(window.reselected, 0);
}

TEST(CatcherDataModel, GettersOfACard)
{
    CatcherDataModel model;
    model.addCatcher(card(1));
    // card(2, 5) gives room 2, toy 20, price 7, status 2 (from state 5) and URL pic2.
    model.addCatcher(card(2, 5));
    const QModelIndex second = model.index(0, 1);
    EXPECT_EQ(model.roomId(second), 2);
    EXPECT_EQ(model.toyId(second), 20);
    EXPECT_EQ(model.price(second), 7);
    EXPECT_EQ(model.status(second), 2);
    EXPECT_EQ(model.imageUrl(second), QStringLiteral("pic2"));
    EXPECT_EQ(model.masterCamera(second), qMakePair(QStringLiteral("123456789"), 2));
    EXPECT_EQ(model.slaveCamera(second), qMakePair(QStringLiteral("987654321"), 1));
}

TEST(CatcherDataModel, GettersOfAnInvalidIndexOrAnEmptyCell)
{
    CatcherDataModel model;
    model.addCatcher(card(1));
    model.addCatcher(card(2));
    model.addCatcher(card(3));
    // An invalid index, and the empty right cell of the odd last row.
    for (const QModelIndex& index : {QModelIndex(), model.index(1, 1)}) {
        // These are the fallback values for an index with no card. Ids and price are -1, status is
        // 2, the image is null, and the strings are empty.
        EXPECT_EQ(model.roomId(index), -1);
        EXPECT_EQ(model.toyId(index), -1);
        EXPECT_EQ(model.price(index), -1);
        EXPECT_EQ(model.status(index), 2);
        EXPECT_TRUE(model.image(index).isNull());
        EXPECT_TRUE(model.imageUrl(index).isEmpty());
        // The serial is a null QString, not just an empty one, and the channel is 0.
        EXPECT_TRUE(model.masterCamera(index).first.isNull());
        EXPECT_EQ(model.masterCamera(index).second, 0);
        EXPECT_TRUE(model.slaveCamera(index).first.isNull());
        EXPECT_EQ(model.slaveCamera(index).second, 0);

        // The odd starting values show that roomInfo writes none of its outputs when the index has
        // no card.
        int roomId = -7, uid = -7, price = -7;
        QString name = "keep", portrait = "keep", url = "keep";
        // The output pointers, in order, receive room id, player name, portrait, uid, image URL
        // and price.
        model.roomInfo(index, &roomId, &name, &portrait, &uid, &url, &price);
        EXPECT_EQ(roomId, -7);
        EXPECT_EQ(uid, -7);
        EXPECT_EQ(price, -7);
        EXPECT_EQ(name, "keep");
        EXPECT_EQ(portrait, "keep");
        EXPECT_EQ(url, "keep");
    }
}

TEST(CatcherDataModel, RoomInfoShowsThePlayerOnlyWhileBusy)
{
    CatcherDataModel model;
    model.addCatcher(card(1, 4)); // busy, with player1
    model.addCatcher(card(2, 4));
    model.addCatcher(card(3, 9)); // not available, still naming a player
    // The machine became free; the former player is still stored.
    model.setPlayer(1, 1, QStringLiteral("former"), QStringLiteral("former.png"), 99);

    struct Case
    {
        QModelIndex index;
        int roomId;
        QString name;
        QString portrait;
        int uid;
        int price;
    };
    // Only the first card, whose status is 2, reports its player. The other two give an empty name
    // and portrait and uid 0. Room id, price (room+5) and URL are filled for every card.
    const Case cases[] = {
        {model.index(0, 0), 1, "player1", "portrait1", 100, 6},
        {model.index(0, 1), 2, "", "", 0, 7},
        {model.index(1, 0), 3, "", "", 0, 8},
    };
    for (const Case& c : cases) {
        int roomId = -1, uid = -1, price = -1;
        // name and portrait start as "x" to show that roomInfo overwrites them with empty strings
        // rather than leaving them alone.
        QString name = "x", portrait = "x", url;
        model.roomInfo(c.index, &roomId, &name, &portrait, &uid, &url, &price);
        EXPECT_EQ(roomId, c.roomId);
        EXPECT_EQ(name, c.name) << c.roomId;
        EXPECT_EQ(portrait, c.portrait) << c.roomId;
        EXPECT_EQ(uid, c.uid) << c.roomId;
        EXPECT_EQ(price, c.price);
        EXPECT_EQ(url, QStringLiteral("pic%1").arg(c.roomId));
    }
}

// ---- CaptureDataModel ---------------------------------------------------

RecordData record(int i, const QString& path = QStringLiteral("rtmp://rec/1"))
{
    // The third argument is what role 264 returns, for example 1002 for record 2. The sixth
    // argument is not read by any test here.
    return RecordData(i, QStringLiteral("玩家%1").arg(i), 1000 + i, QStringLiteral("2024-05-0%1 12:00").arg(i), path,
                      30 + i, QStringLiteral("face%1.png").arg(i), QStringLiteral("order-%1").arg(i));
}

TEST(CaptureDataModel, RolesNamesAndSizeHint)
{
    CaptureDataModel model;
    // Roles run from UserRole+1 to UserRole+7; 264 is answered by data() even though it has no
    // name here.
    const QHash<int, QByteArray> names{{257, "PlayerNameRole"}, {258, "DateRole"},       {259, "RecordPathRole"},
                                       {260, "PortraitRole"},   {261, "StreamPathRole"}, {262, "OrderIdRole"},
                                       {263, "SizeRole"}};
    EXPECT_EQ(model.roleNames(), names);

    model.addRecord(record(1));
    model.addRecord(record(2, QStringLiteral("rtmp://rec/2")));
    model.addRecord(record(3));
    ASSERT_EQ(model.rowCount(), 3);

    const QModelIndex second = model.index(1);
    EXPECT_EQ(model.data(second, 257).toString(), QStringLiteral("玩家2"));
    EXPECT_EQ(model.data(second, 258).toString(), QStringLiteral("2024-05-02 12:00"));
    EXPECT_EQ(model.data(second, 259).toString(), QStringLiteral("rtmp://rec/2"));
    // The stream path role is expected to return the same text as the record path role.
    EXPECT_EQ(model.data(second, 261).toString(), model.data(second, 259).toString());
    EXPECT_EQ(model.data(second, 262).toString(), QStringLiteral("order-2"));
    EXPECT_EQ(model.data(second, 264).toInt(), 1002);
    const QImage defaultPortrait(RecordData::kDefaultPortrait);
    ASSERT_FALSE(defaultPortrait.isNull());
    EXPECT_EQ(model.data(second, 260).value<QImage>(), defaultPortrait);
    EXPECT_FALSE(model.data(second, Qt::DisplayRole).isValid());
    // Role 265 is past every role the model answers.
    EXPECT_FALSE(model.data(second, 265).isValid());
    for (int row = 0; row < 3; ++row) {
        // SizeRole returns the model's row count, the same 3 on every row.
        EXPECT_EQ(model.data(model.index(row), 263).toInt(), 3);
        // Every row has a fixed size hint of 270 x 58.
        EXPECT_EQ(model.data(model.index(row), Qt::SizeHintRole).toSize(), QSize(270, 58));
    }
    EXPECT_FALSE(model.data(QModelIndex(), 263).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::SizeHintRole).isValid());
}

TEST(CaptureDataModel, AddAndClearAnnounceTheirRows)
{
    CaptureDataModel model;
    Spies spies(&model);
    model.addRecord(record(1));
    model.addRecord(record(2));
    model.addRecord(record(3));
    ASSERT_EQ(spies.inserted.count(), 3);
    // Each add announces exactly its own new row; the third announces first = last = 2.
    EXPECT_EQ(spies.inserted.at(2).at(1).toInt(), 2);
    EXPECT_EQ(spies.inserted.at(2).at(2).toInt(), 2);

    model.clear();
    ASSERT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.removed.at(0).at(1).toInt(), 0);
    // One clear announces all rows, 0 through 2, in a single signal.
    EXPECT_EQ(spies.removed.at(0).at(2).toInt(), 2);
    EXPECT_EQ(model.rowCount(), 0);

    model.clear();
    // Clearing an empty model sends no remove signal, since rows 0 to -1 would be an invalid range
    // for beginRemoveRows.
    EXPECT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    // Both add and clear use row signals, never a reset.
    EXPECT_EQ(spies.resets(), 0);
}

TEST(CaptureDataModel, SetPortraitResetsOnlyForAnExistingRow)
{
    CaptureDataModel model;
    model.addRecord(record(1));
    model.addRecord(record(2));
    Spies spies(&model);

    // Index 2 is past the two rows, so nothing is reset.
    model.setPortrait(2, solid(Qt::red));
    model.setPortrait(-1, solid(Qt::red));
    EXPECT_EQ(spies.resets(), 0);

    // A valid index resets the whole model rather than sending dataChanged for one row.
    model.setPortrait(1, solid(Qt::red));
    EXPECT_EQ(spies.resets(), 1);
    EXPECT_EQ(model.data(model.index(1), 260).value<QImage>(), solid(Qt::red));
    EXPECT_EQ(model.data(model.index(0), 260).value<QImage>(), QImage(RecordData::kDefaultPortrait));
}

// ---- ToyInformationDataModel --------------------------------------------

TEST(ToyInformation, PictureRowStartsWithTheDefaultPicture)
{
    // The one-argument form sets only the type. The numeric field is 0, the texts are empty, and
    // the picture is the default.
    const ToyInformation picture(2);
    EXPECT_EQ(picture.type, 2);
    EXPECT_EQ(picture.recoverCoin, 0);
    EXPECT_TRUE(picture.name.isEmpty());
    EXPECT_TRUE(picture.size.isEmpty());
    EXPECT_TRUE(picture.filler.isEmpty());
    EXPECT_TRUE(picture.material.isEmpty());
    const QImage defaultImage(ToyInformation::kDefaultImage);
    ASSERT_FALSE(defaultImage.isNull());
    EXPECT_EQ(picture.image, defaultImage);

    // The six-argument form sets type, name, size, the 150 value, filler and material, and leaves
    // the picture null.
    const ToyInformation facts(1, "熊", "30cm", 150, "PP棉", "短毛绒");
    EXPECT_TRUE(facts.image.isNull());
    EXPECT_EQ(facts.recoverCoin, 150);
    EXPECT_EQ(facts.filler, QStringLiteral("PP棉"));
    EXPECT_EQ(facts.material, QStringLiteral("短毛绒"));
}

TEST(ToyInformationDataModel, RolesNamesAndRowHeights)
{
    ToyInformationDataModel model;
    const QHash<int, QByteArray> names{{257, "TypeRole"},   {258, "NameRole"},   {259, "SizeRole"},
                                       {260, "RecoverCoinRole"}, {261, "ImageRole"}, {262, "FillerRole"},
                                       {263, "MaterialRole"}};
    EXPECT_EQ(model.roleNames(), names);

    // The first row is 132 px high whatever its type.
    model.addToyInformation(ToyInformation(2));
    model.addToyInformation(ToyInformation(1, "熊", "30cm", 150, "PP棉", "短毛绒"));
    model.addToyInformation(ToyInformation(2));
    ASSERT_EQ(model.rowCount(), 3);
    // The first row is 132 px high whatever its type. Every later row is 211 px, as rows 1 (type
    // 1) and 2 (type 2) show.
    EXPECT_EQ(model.data(model.index(0), Qt::SizeHintRole).toSize(), QSize(270, 132));
    EXPECT_EQ(model.data(model.index(1), Qt::SizeHintRole).toSize(), QSize(270, 211));
    EXPECT_EQ(model.data(model.index(2), Qt::SizeHintRole).toSize(), QSize(270, 211));

    const QModelIndex facts = model.index(1);
    EXPECT_EQ(model.data(facts, 257).toInt(), 1);
    EXPECT_EQ(model.data(facts, 258).toString(), QStringLiteral("熊"));
    EXPECT_EQ(model.data(facts, 259).toString(), QStringLiteral("30cm"));
    EXPECT_EQ(model.data(facts, 260).toInt(), 150);
    // A row made from facts has no picture.
    EXPECT_TRUE(model.data(facts, 261).value<QImage>().isNull());
    EXPECT_EQ(model.data(facts, 262).toString(), QStringLiteral("PP棉"));
    EXPECT_EQ(model.data(facts, 263).toString(), QStringLiteral("短毛绒"));
    // Role 264 lies past the seven named roles and gives nothing.
    EXPECT_FALSE(model.data(facts, 264).isValid());
    EXPECT_FALSE(model.data(facts, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 257).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::SizeHintRole).isValid());
}

TEST(ToyInformationDataModel, SetImageOnlyFillsPictureRowsButAlwaysResets)
{
    ToyInformationDataModel model;
    model.addToyInformation(ToyInformation(1, "熊", "30cm", 150, "PP棉", "短毛绒"));
    model.addToyInformation(ToyInformation(2));
    Spies spies(&model);

    // Row 0 is a facts row: the reset is still sent, but its picture stays null.
    model.setImage(0, solid(Qt::red));
    EXPECT_EQ(spies.resets(), 1);
    EXPECT_TRUE(model.data(model.index(0), 261).value<QImage>().isNull());

    // Row 1 is a picture row, so the picture is stored there.
    model.setImage(1, solid(Qt::red));
    EXPECT_EQ(spies.resets(), 2);
    EXPECT_EQ(model.data(model.index(1), 261).value<QImage>(), solid(Qt::red));

    // Both out-of-range indexes send nothing, not even modelAboutToBeReset.
    model.setImage(-1, solid(Qt::green));
    model.setImage(2, solid(Qt::green));
    EXPECT_EQ(spies.resets(), 2);
    EXPECT_EQ(spies.aboutToReset.count(), 2);
}

TEST(ToyInformationDataModel, AddAndClearAnnounceTheirRows)
{
    ToyInformationDataModel model;
    Spies spies(&model);
    // Clearing an empty model sends no remove signal.
    model.clear();
    EXPECT_EQ(spies.removed.count(), 0);

    model.addToyInformation(ToyInformation(1, "a", "b", 1, "c", "d"));
    model.addToyInformation(ToyInformation(2));
    ASSERT_EQ(spies.inserted.count(), 2);
    // The second add announces only row 1.
    EXPECT_EQ(spies.inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(spies.inserted.at(1).at(2).toInt(), 1);

    model.clear();
    ASSERT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.removed.at(0).at(1).toInt(), 0);
    // The clear removes rows 0 through 1 in one signal.
    EXPECT_EQ(spies.removed.at(0).at(2).toInt(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(Records, RegisteredAsMetaTypes)
{
    // As the program registers them at start, by name.
    const int catcher = qRegisterMetaType<Catcher>("Catcher");
    // QMetaType::type looks a type up by the name it was registered under and must return the same
    // id that registration gave.
    const int toy = qRegisterMetaType<ToyInformation>("ToyInformation");
    const int records = qRegisterMetaType<QList<RecordData>>("QList<RecordData>");
    EXPECT_EQ(QMetaType::type("Catcher"), catcher);
    EXPECT_EQ(QMetaType::type("ToyInformation"), toy);
    EXPECT_EQ(QMetaType::type("QList<RecordData>"), records);
    // A card survives a trip through a QVariant, as queued signals carry it.
    const QVariant carried = QVariant::fromValue(QList<QPair<Catcher, QString>>{{card(4), "pic4"}});
    // A card read back out of the QVariant keeps its room id, and the string paired with it
    // survives too.
    const auto list = carried.value<QList<QPair<Catcher, QString>>>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).first.roomId(), 4);
    EXPECT_EQ(list.at(0).second, QStringLiteral("pic4"));
}

} // namespace

#include "tst_models.moc"
