// The three item painters, painted into images: each picture, text and
// colour must land where the lists expect it.
#include "ui_test_util.h"

#include "windows/CaptureDataModel.h"
#include "windows/CaptureDataModelDelegate.h"
#include "windows/CatcherDataModel.h"
#include "windows/CatcherModelDelegate.h"
#include "windows/MaskImage.h"
#include "windows/ToyInformationDataModel.h"
#include "windows/ToyInformationModelDelegate.h"

#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Any pixel still in kBackground shows that the painter drew nothing there.
const QColor kBackground(10, 20, 30);
const QColor kWhite(255, 255, 255);
const QColor kRed(200, 40, 40);
const QColor kBlue(40, 40, 200);

// Left half red, right half blue: shows where and how large a picture landed.
QImage twoColours(int width, int height)
{
    // For a width of 200, columns 0 to 99 are red and 100 to 199 are blue.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kBlue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, kRed);
    return image;
}

QImage resource(const char* path)
{
    const QImage image(QString::fromLatin1(path));
    // EXPECT rather than ASSERT, so a missing resource fails the test but still returns a null
    // image and lets the test carry on.
    EXPECT_FALSE(image.isNull()) << path;
    return image;
}

// `text` drawn as a painter with default text options draws it.
QImage textOver(QSize size, const QColor& background, const QFont& font, const QColor& pen, const QRect& rect,
                const QString& text, int flags = -1)
{
    QImage image = canvas(size, background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(pen);
    if (flags < 0)
        painter.drawText(QRectF(rect), text);
    else
        painter.drawText(rect, flags, text);
    return image;
}

QImage paintItem(QAbstractItemDelegate& delegate, const QModelIndex& index, QSize canvasSize, const QRect& cell,
                 bool selected = false)
{
    // State_Enabled is always set. selected adds State_Selected, which changes how the delegate
    // paints.
    QImage image = canvas(canvasSize, kBackground);
    QStyleOptionViewItem option;
    option.rect = cell;
    option.state = selected ? QStyle::State_Selected | QStyle::State_Enabled : QStyle::State_Enabled;
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

// ---- room cards ---------------------------------------------------------

const QSize kCardCanvas(182, 184);
// kCardCanvas leaves a 10 px margin of kBackground around the cell on every side.
const QRect kCard(10, 10, 162, 164); // the main window's cell size

struct StatusLook
{
    // The catcher state code the model is given. States 4 and 9 share a picture and a pen and
    // differ only in their text.
    int state;
    QString text;
    const char* picture;
    QColor pen;
};

// The picture of each entry is loaded at its own size when the card is checked.
const StatusLook kLooks[] = {
    {2, QStringLiteral("空闲中"), ":/catcherlistview/images/catcherlistview/freestatus.png", QColor(133, 215, 252)},
    {4, QStringLiteral("游戏中"), ":/catcherlistview/images/catcherlistview/busystatus.png", QColor(237, 115, 143)},
    {9, QStringLiteral("维护中"), ":/catcherlistview/images/catcherlistview/busystatus.png", QColor(237, 115, 143)},
};

class CardTest : public ::testing::Test
{
protected:
    void addCard(int state, const QString& name, int price, const QString& player = QString())
    {
        // Card ids count up from 1. Every card gets the same 200 x 200 two-colour picture at its
        // new row, so cards differ only in state, name, price and player.
        model.addCatcher(Catcher(model.count() + 1, 11, state, price, name, "", "", player, "", player.isEmpty() ? 0 : 5,
                                 "pic"));
        model.setImage(model.count() - 1, twoColours(200, 200));
    }
    QImage paintCard(int card, bool selected = false)
    {
        // Cards are laid out two per row: card n is at row n / 2 and column n % 2, so card 3 is at
        // (1, 1).
        return paintItem(delegate, model.index(card / 2, card % 2), kCardCanvas, kCard, selected);
    }

    CatcherDataModel model;
    CatcherModelDelegate delegate;
};

TEST_F(CardTest, FreeCardShowsPictureNamePriceAndFreeState)
{
    addCard(2, QStringLiteral("小熊猫"), 6);
    const QImage card = paintCard(0);
    snapshot(card, "card_free");

    // Nothing outside the cell; a light border around a white card.
    EXPECT_TRUE(allPixels(card, QRect(0, 0, 182, 10), kBackground));
    EXPECT_TRUE(allPixels(card, QRect(0, 0, 10, 184), kBackground));
    // The border is on the cell's first column and row, at x = 10 and y = 10. White starts one
    // pixel in.
    EXPECT_EQ(card.pixelColor(10, 80), QColor(240, 240, 240));
    EXPECT_EQ(card.pixelColor(120, 10), QColor(240, 240, 240));
    EXPECT_EQ(card.pixelColor(11, 80), kWhite);

    // The card picture scaled into 100 x 100 at (31, 12).
    EXPECT_TRUE(allPixels(card, QRect(41, 22, 48, 100), kRed));
    EXPECT_TRUE(allPixels(card, QRect(92, 22, 48, 100), kBlue));
    EXPECT_EQ(card.pixelColor(40, 60), kWhite);
    EXPECT_EQ(card.pixelColor(141, 60), kWhite);
    EXPECT_EQ(card.pixelColor(90, 21), kWhite);
    EXPECT_EQ(card.pixelColor(90, 122), kWhite);

    // Name centred under the picture, price beside the coin.
    const QRect nameRect(25, 126, 132, 18);
    // Only nameRect is compared, against the same text drawn centred with the same font and pen.
    EXPECT_TRUE(sameRegion(card, textOver(kCardCanvas, kWhite, yahei(14, 51), QColor(130, 90, 48), nameRect,
                                          QStringLiteral("小熊猫"), Qt::AlignHCenter),
                           nameRect));
    // This shows that the text colour is really present, not just that the pixels match the
    // reference.
    EXPECT_GT(countNear(card, nameRect, QColor(130, 90, 48), 12), 0);
    const QRect priceRect(114, 151, 44, 16);
    EXPECT_TRUE(sameRegion(card, textOver(kCardCanvas, kWhite, yahei(12), QColor(130, 90, 48), priceRect,
                                          QStringLiteral("6币/次")),
                           priceRect));
    // A different price must not match, so the positive check above is not passing trivially.
    EXPECT_FALSE(sameRegion(card, textOver(kCardCanvas, kWhite, yahei(12), QColor(130, 90, 48), priceRect,
                                           QStringLiteral("9币/次")),
                            priceRect));
    const QRect coinRect(97, 152, 14, 14);
    EXPECT_TRUE(sameRegion(card, pictureOver(resource(":/catcherlistview/images/catcherlistview/coin.png"), kWhite,
                                             kCardCanvas, coinRect),
                           coinRect));
}

TEST_F(CardTest, LongPriceIsNotCutOff)
{
    const QFont font = yahei(12);
    for (const int price : {100, 1000}) {
        addCard(2, QStringLiteral("机器"), price);
        const QImage card = paintCard(model.count() - 1);
        snapshot(card, QStringLiteral("card_price%1").arg(price));
        const QString text = QStringLiteral("%1币/次").arg(price);
        const int width = QFontMetrics(font).horizontalAdvance(text);
        // These ASSERTs guard the premise. If font metrics change so that the text fits or
        // overflows the card, the test stops instead of checking nothing.
        ASSERT_GT(width, 44) << price;        // wider than its place on the card
        ASSERT_LE(104 + width, 162) << price; // but still inside the card
        // The whole text on one line, as if its place were wide enough.
        const QRect whole(114, 151, 58, 16);
        EXPECT_TRUE(sameRegion(card, textOver(kCardCanvas, kWhite, font, QColor(130, 90, 48), whole, text), whole))
            << price;
    }
}

TEST_F(CardTest, EachStatusHasItsPictureTextAndColour)
{
    // Only the free card has no player name.
    for (const StatusLook& look : kLooks)
        addCard(look.state, QStringLiteral("机器"), 10, look.state == 2 ? QString() : QStringLiteral("玩家"));

    const QRect statusPicture(23, 154, 14, 14);
    const QRect statusText(40, 151, 44, 16);
    QImage cards[3];
    for (int i = 0; i < 3; ++i) {
        const StatusLook& look = kLooks[i];
        cards[i] = paintCard(i);
        snapshot(cards[i], QStringLiteral("card_state%1").arg(look.state));
        const QImage picture(QString::fromLatin1(look.picture));
        ASSERT_FALSE(picture.isNull());
        // Each status picture is compared at its own size from statusPicture's top-left corner,
        // not squeezed into 14 x 14.
        EXPECT_TRUE(sameRegion(cards[i], pictureOver(picture, kWhite, kCardCanvas, QRect(statusPicture.topLeft(), picture.size())),
                               QRect(statusPicture.topLeft(), picture.size())))
            << look.state;
        EXPECT_TRUE(sameRegion(cards[i], textOver(kCardCanvas, kWhite, yahei(12), look.pen, statusText, look.text),
                               statusText))
            << look.state;
        EXPECT_GT(countNear(cards[i], statusText, look.pen, 10), 0) << look.state;
    }
    // Free and busy cards differ in the state area only in colour and text.
    EXPECT_EQ(countNear(cards[0], statusText, kLooks[1].pen, 10), 0);
    EXPECT_EQ(countNear(cards[1], statusText, kLooks[0].pen, 10), 0);
    // The free and busy pictures differ. Busy and state 9 share a picture, while their texts
    // differ.
    EXPECT_FALSE(sameRegion(cards[0], cards[1], statusPicture));
    EXPECT_TRUE(sameRegion(cards[1], cards[2], statusPicture));
    EXPECT_FALSE(sameRegion(cards[1], cards[2], statusText));
    // Everything above the state line is the same for all three.
    EXPECT_TRUE(sameRegion(cards[0], cards[1], QRect(0, 0, 182, 140)));
}

TEST_F(CardTest, SelectedCardShowsTheSelectionPicture)
{
    addCard(2, QStringLiteral("机器"), 10);
    const QImage plain = paintCard(0);
    const QImage selected = paintCard(0, true);
    snapshot(selected, "card_selected");

    // What the card looks like before anything is drawn over the selection picture.
    QImage expected = canvas(kCardCanvas, kBackground);
    {
        QPainter painter(&expected);
        painter.setPen(QPen(QColor(240, 240, 240), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(kCard);
        painter.drawImage(kCard.topLeft(), resource(":/catcherlistview/images/catcherlistview/selectBG.png"));
    }
    // The strip above the picture and the one left of it stay uncovered.
    const QRect top(10, 10, 162, 12);
    const QRect left(10, 10, 21, 106);
    EXPECT_TRUE(sameRegion(selected, expected, top));
    EXPECT_TRUE(sameRegion(selected, expected, left));
    // The top strip differs from the unselected card, so the selection picture really was drawn.
    EXPECT_FALSE(sameRegion(selected, plain, top));
    // The picture itself is drawn over the selection.
    EXPECT_TRUE(allPixels(selected, QRect(41, 22, 48, 100), kRed));
}

TEST_F(CardTest, EmptyCellOfAnOddLastRowStaysBlank)
{
    // Three cards fill two rows, which leaves cell (1, 1) without a card.
    addCard(2, "a", 1);
    addCard(2, "b", 1);
    addCard(4, "c", 1);
    const QImage empty = paintCard(3);
    EXPECT_EQ(empty, canvas(kCardCanvas, kBackground));
    // An invalid index paints nothing either.
    EXPECT_EQ(paintItem(delegate, QModelIndex(), kCardCanvas, kCard), canvas(kCardCanvas, kBackground));
}

TEST_F(CardTest, CardsInTheMainWindowsTableView)
{
    addCard(2, QStringLiteral("小熊猫"), 6);
    addCard(4, QStringLiteral("超级无敌豪华大号毛绒娃娃机专区"), 12, QStringLiteral("玩家"));
    addCard(9, QStringLiteral("维修"), 8);

    // Two 162-wide columns and two 164-high rows fill 324 x 328 exactly, with no headers, frame or
    // scrollbars to shift the cells. The first cell is selected.
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.horizontalHeader()->setDefaultSectionSize(162);
    view.verticalHeader()->setDefaultSectionSize(164);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.setShowGrid(false);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(324, 328);
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
    view.show();
    // The grab is converted to the canvas format so pixel colours compare the same way.
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    snapshot(shot, "card_table");
    ASSERT_EQ(shot.size(), QSize(324, 328));

    // Each cell shows its card's picture at the card offset.
    for (const QPoint cell : {QPoint(0, 0), QPoint(162, 0), QPoint(0, 164)}) {
        // The picture offset inside each cell is (31, 12), as in paintCard, where the cell itself
        // began at (10, 10).
        EXPECT_TRUE(allPixels(shot, QRect(cell + QPoint(31, 12), QSize(48, 100)), kRed)) << cell.x() << cell.y();
        EXPECT_TRUE(allPixels(shot, QRect(cell + QPoint(82, 12), QSize(48, 100)), kBlue)) << cell.x() << cell.y();
    }
    // The empty fourth cell gets nothing from the painter: one plain colour.
    const QRect emptyCell(163, 165, 160, 162);
    EXPECT_TRUE(allPixels(shot, emptyCell, shot.pixelColor(emptyCell.topLeft())));
    EXPECT_FALSE(allPixels(shot, QRect(1, 165, 160, 162), shot.pixelColor(1, 165)));
    // The long name was shortened by the card record and fits its line.
    const QString shown = model.data(model.index(0, 1), CatcherDataModel::NameRole).toString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(yahei(14, 51)).horizontalAdvance(shown), 132);
}

// ---- play records -------------------------------------------------------

const QSize kRowCanvas(290, 78);
const QRect kRow(10, 10, 270, 58);
const QColor kRowFill(255, 254, 250);

RecordData record(const QString& name, const QString& path, const QString& orderId, int uid = 1001)
{
    // Every record has the same date, which the row tests draw and compare. uid defaults to 1001.
    return RecordData(3, name, uid, QStringLiteral("2024-05-06 18:30"), path, 25, "face.png", orderId);
}

TEST(CaptureDataModelDelegate, PlaceholderRowOfAnEmptyList)
{
    CaptureDataModel model;
    // A single record with empty name, path and order id is the list's placeholder.
    model.addRecord(record(QString(), QString(), QString()));
    CaptureDataModelDelegate delegate;
    const QImage row = paintItem(delegate, model.index(0), kRowCanvas, kRow);
    snapshot(row, "record_placeholder");

    // Only the centred line, no background, no icons.
    const QString text = QStringLiteral("啊哦，还没人抓中过，快来拿一血");
    // The whole image is compared, so nothing other than the centred line may be painted.
    EXPECT_EQ(row, textOver(kRowCanvas, kBackground, yahei(12), QColor(130, 90, 48), QRect(10, 25, 270, 15), text,
                            Qt::AlignHCenter));
    EXPECT_GT(countNear(row, QRect(10, 25, 270, 15), QColor(130, 90, 48), 12), 0);
}

TEST(CaptureDataModelDelegate, NamelessRowInALongerListDrawsNothing)
{
    CaptureDataModel model;
    model.addRecord(record(QStringLiteral("甲"), "rtmp://r", "o-1"));
    model.addRecord(record(QString(), "rtmp://r", "o-2"));
    CaptureDataModelDelegate delegate;
    // An empty name paints the placeholder only when it is the list's sole record. Here row 1
    // paints nothing.
    EXPECT_EQ(paintItem(delegate, model.index(1), kRowCanvas, kRow), canvas(kRowCanvas, kBackground));
}

TEST(CaptureDataModelDelegate, RecordRowShowsPortraitTextsAndIcons)
{
    CaptureDataModel model;
    model.addRecord(record(QStringLiteral("抓娃娃高手"), "rtmp://rec/1", "o-1"));
    model.addRecord(record(QStringLiteral("没有录像"), QString(), "o-2"));
    model.addRecord(record(QStringLiteral("没有头像"), "rtmp://rec/3", "o-3"));
    const QImage portrait = twoColours(80, 60);
    model.setPortrait(0, portrait);
    model.setPortrait(1, portrait);
    // The third row gets a null portrait, so its face area must stay plain fill.
    model.setPortrait(2, QImage());
    CaptureDataModelDelegate delegate;

    const QImage full = paintItem(delegate, model.index(0), kRowCanvas, kRow);
    const QImage noReplay = paintItem(delegate, model.index(1), kRowCanvas, kRow);
    const QImage noPortrait = paintItem(delegate, model.index(2), kRowCanvas, kRow);
    snapshot(full, "record_full");
    snapshot(noReplay, "record_no_replay");
    snapshot(noPortrait, "record_no_portrait");

    // Background and the separator line 10 px in from both sides.
    EXPECT_EQ(full.pixelColor(12, 12), kRowFill);
    // The separator is on the row's last line, y = 10 + 58 - 1 = 67, and spans x 20 to 270. The
    // ends beside it stay fill.
    EXPECT_TRUE(allPixels(full, QRect(20, 67, 251, 1), QColor(240, 240, 240)));
    EXPECT_EQ(full.pixelColor(18, 67), kRowFill);
    EXPECT_EQ(full.pixelColor(272, 67), kRowFill);
    // The row paints nothing above its rect.
    EXPECT_TRUE(allPixels(full, QRect(0, 0, 290, 9), kBackground));

    const QColor textPen(50, 55, 57);
    const QRect nameRect(67, 25, 125, 15);
    const QRect dateRect(67, 44, 125, 15);
    EXPECT_TRUE(sameRegion(full, textOver(kRowCanvas, kRowFill, yahei(12), textPen, nameRect,
                                          QStringLiteral("抓娃娃高手")),
                           nameRect));
    EXPECT_TRUE(sameRegion(full, textOver(kRowCanvas, kRowFill, yahei(12), textPen, dateRect,
                                          QStringLiteral("2024-05-06 18:30")),
                           dateRect));
    EXPECT_GT(countNear(full, nameRect, textPen, 12), 0);

    const QRect caught(193, 33, 40, 17);
    const QRect replay(244, 32, 23, 18);
    const QImage caughtMark = resource(":/mw/images/mw/capture_success.png");
    const QImage replayIcon = resource(":/mw/images/mw/capture_record.png");
    EXPECT_TRUE(sameRegion(full, pictureOver(caughtMark, kRowFill, kRowCanvas, caught), caught));
    EXPECT_TRUE(sameRegion(full, pictureOver(replayIcon, kRowFill, kRowCanvas, replay), replay));
    EXPECT_TRUE(sameRegion(noReplay, pictureOver(caughtMark, kRowFill, kRowCanvas, caught), caught));
    // Without a record path the caught mark stays and the replay icon is left out.
    EXPECT_TRUE(allPixels(noReplay, replay, kRowFill));

    // The portrait, cut by the 36 px mask.
    const QRect face(23, 23, 36, 36);
    // The expected face is what maskImage makes from the same portrait and mask. At least 50
    // pixels of each colour show that both halves of the portrait survive the mask.
    const QImage masked = maskImage(QSize(36, 36), portrait, QStringLiteral(":/mw/images/mw/mask36.png"));
    EXPECT_TRUE(sameRegion(full, pictureOver(masked, kRowFill, kRowCanvas, face), face));
    EXPECT_GT(countNear(full, face, kRed, 4), 50);
    EXPECT_GT(countNear(full, face, kBlue, 4), 50);
    EXPECT_TRUE(allPixels(noPortrait, face, kRowFill));
}

TEST(MaskImage, PictureShowsOnlyWhereTheMaskIsTransparent)
{
    QImage mask(36, 36, QImage::Format_ARGB32);
    // The mask is opaque in its top half and transparent in its bottom half.
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.fillRect(0, 0, 36, 18, Qt::white); // opaque top half
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("mask.png");
    ASSERT_TRUE(mask.save(path));

    // Covering 36 x 36 with a 72 x 36 picture needs no shrinking. Drawn from the left edge, only
    // the red half shows, and the last two columns are only required to be opaque.
    const QImage result = maskImage(QSize(36, 36), twoColours(72, 36), path);
    EXPECT_EQ(result.size(), QSize(36, 36));
    EXPECT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
    // Where the mask is opaque the result is fully transparent black, as the premultiplied format
    // stores it.
    EXPECT_TRUE(allPixels(result, QRect(0, 0, 36, 18), QColor(0, 0, 0, 0)));
    // The 72 x 36 picture is scaled to cover and drawn from the left edge.
    EXPECT_TRUE(allPixels(result, QRect(0, 18, 34, 18), kRed));
    EXPECT_EQ(result.pixelColor(35, 30).alpha(), 255);
}

TEST(CaptureDataModelDelegate, LeftReleaseOnTheReplayIconAsksForTheReplay)
{
    CaptureDataModel model;
    model.addRecord(record(QStringLiteral("零"), "rtmp://r/0", "o-0", 1000));
    model.addRecord(record(QStringLiteral("一"), "rtmp://r/1", "o-1", 1001));
    model.addRecord(record(QStringLiteral("二"), "rtmp://r/2", QString(), 1002));
    model.addRecord(record(QStringLiteral("三"), QString(), "o-3", 1003));
    CaptureDataModelDelegate delegate;
    // editorEvent is called through the base class, the way a view calls it.
    QAbstractItemDelegate& base = delegate;
    QSignalSpy spy(&delegate, &CaptureDataModelDelegate::signalPlayRecord);

    struct Case
    {
        const char* what;
        int row;
        QEvent::Type type;
        Qt::MouseButton button;
        QPoint offset; // inside the row
        bool handled;
        QString orderId; // empty: nothing emitted
        int uid;
    };
    // The icon's hit box covers offsets (234, 22) to (256, 39) inside the row, 23 x 18, which
    // matches where the icon is painted. A row without an order id still handles the release but
    // emits nothing. A row without a record path still emits.
    const Case cases[] = {
        {"release on the icon", 1, QEvent::MouseButtonRelease, Qt::LeftButton, {240, 27}, true, "o-1", 1001},
        {"icon's top-left pixel", 1, QEvent::MouseButtonRelease, Qt::LeftButton, {234, 22}, true, "o-1", 1001},
        {"icon's bottom-right pixel", 1, QEvent::MouseButtonRelease, Qt::LeftButton, {256, 39}, true, "o-1", 1001},
        {"just right of the icon", 1, QEvent::MouseButtonRelease, Qt::LeftButton, {257, 30}, false, "", 0},
        {"just below the icon", 1, QEvent::MouseButtonRelease, Qt::LeftButton, {240, 40}, false, "", 0},
        {"on the name", 1, QEvent::MouseButtonRelease, Qt::LeftButton, {60, 20}, false, "", 0},
        {"right button", 1, QEvent::MouseButtonRelease, Qt::RightButton, {240, 27}, false, "", 0},
        {"press", 1, QEvent::MouseButtonPress, Qt::LeftButton, {240, 27}, false, "", 0},
        {"no order id", 2, QEvent::MouseButtonRelease, Qt::LeftButton, {240, 27}, true, "", 0},
        {"no record path", 3, QEvent::MouseButtonRelease, Qt::LeftButton, {240, 27}, true, "o-3", 1003},
    };
    for (const Case& c : cases) {
        spy.clear();
        // Rows are stacked at y = row × 58, as a list lays them out.
        const QRect rowRect(0, c.row * 58, 270, 58);
        QStyleOptionViewItem option;
        option.rect = rowRect;
        const QPoint pos = rowRect.topLeft() + c.offset;
        // On release no button is held any more. A press holds its own button.
        QMouseEvent event(c.type, pos, pos, pos, c.button, c.type == QEvent::MouseButtonRelease ? Qt::NoButton : c.button,
                          Qt::NoModifier);
        EXPECT_EQ(base.editorEvent(&event, &model, option, model.index(c.row)), c.handled) << c.what;
        if (c.orderId.isEmpty()) {
            EXPECT_EQ(spy.count(), 0) << c.what;
        } else {
            ASSERT_EQ(spy.count(), 1) << c.what;
            EXPECT_EQ(spy.at(0).at(0).toString(), c.orderId) << c.what;
            EXPECT_EQ(spy.at(0).at(1).toInt(), c.uid) << c.what;
        }
    }
    // The icon of the second row is not the first row's.
    spy.clear();
    QStyleOptionViewItem first;
    first.rect = QRect(0, 0, 270, 58);
    // y = 85 lies in row 1, which spans 58 to 115. Given row 0's rect, the event misses row 0's
    // icon, so the hit test follows the option's rect.
    QMouseEvent elsewhere(QEvent::MouseButtonRelease, QPoint(240, 85), QPoint(240, 85), QPoint(240, 85),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(base.editorEvent(&elsewhere, &model, first, model.index(0)));
    EXPECT_EQ(spy.count(), 0);
}

TEST(CaptureDataModelDelegate, RowsInAListViewFollowTheSizeHint)
{
    CaptureDataModel model;
    model.addRecord(record(QStringLiteral("第一位"), "rtmp://r/0", "o-0"));
    model.addRecord(record(QStringLiteral("第二位"), QString(), "o-1"));
    CaptureDataModelDelegate delegate;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(270, 140);
    view.show();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    snapshot(shot, "record_list");
    // The view sizes rows from the delegate's size hint, so row 1 starts at y = 58.
    EXPECT_EQ(view.visualRect(model.index(1)), QRect(0, 58, 270, 58));
    const QImage replayIcon = resource(":/mw/images/mw/capture_record.png");
    EXPECT_TRUE(sameRegion(shot, pictureOver(replayIcon, kRowFill, shot.size(), QRect(234, 22, 23, 18)),
                           QRect(234, 22, 23, 18)));
    // Row 1 has no record path, so at the icon's place, 58 + 22 = 80, there is only fill.
    EXPECT_TRUE(allPixels(shot, QRect(234, 80, 23, 18), kRowFill));
}

// ---- prize details ------------------------------------------------------

const QSize kToyCanvas(290, 231);
const QColor kLabelPen(130, 90, 48);
const QColor kValuePen(207, 147, 84);

TEST(ToyInformationModelDelegate, FactsRowShowsLabelsAndValues)
{
    ToyInformationDataModel model;
    model.addToyInformation(ToyInformation(1, QStringLiteral("粉色小兔"), QStringLiteral("25cm"), 5,
                                           QStringLiteral("PP棉"), QStringLiteral("短毛绒")));
    ToyInformationModelDelegate delegate;
    const QRect cell(10, 10, 270, 132);
    const QImage row = paintItem(delegate, model.index(0), kToyCanvas, cell);
    snapshot(row, "toy_facts");

    // The cell's edge column is white, and the inner fill starts one pixel in.
    EXPECT_EQ(row.pixelColor(10, 50), kWhite); // white border
    EXPECT_EQ(row.pixelColor(12, 12), QColor(255, 254, 250));
    // Nothing is painted below the 132 px cell.
    EXPECT_TRUE(allPixels(row, QRect(0, 143, 290, 88), kBackground));

    struct Text
    {
        QRect rect;
        QString text;
        bool label;
        // Each compared area is clipped to where no other text reaches. For example, the stuffing
        // label stops at x 219, before its value starts at 221.
        QRect compared; // the part no other text reaches
    };
    const Text texts[] = {
        {{31, 26, 60, 15}, QStringLiteral("娃娃名称"), true, {31, 26, 60, 15}},
        {{31, 55, 60, 15}, QStringLiteral("娃娃尺寸"), true, {31, 55, 60, 15}},
        {{31, 84, 60, 15}, QStringLiteral("面料"), true, {31, 84, 60, 15}},
        {{161, 84, 60, 15}, QStringLiteral("填充物"), true, {161, 84, 59, 15}},
        {{31, 113, 60, 15}, QStringLiteral("可兑金币"), true, {31, 113, 60, 15}},
        {{100, 26, 200, 15}, QStringLiteral("粉色小兔"), false, {100, 26, 180, 15}},
        {{100, 55, 150, 15}, QStringLiteral("25cm"), false, {100, 55, 150, 15}},
        // The fabric beside its label, the stuffing beside its own.
        {{100, 84, 100, 15}, QStringLiteral("短毛绒"), false, {100, 84, 60, 15}},
        {{220, 84, 100, 15}, QStringLiteral("PP棉"), false, {221, 84, 59, 15}},
    };
    for (const Text& t : texts) {
        // Labels use yahei(12, 51) with the label pen, and values use yahei(12, 50) with the value
        // pen.
        const QFont font = yahei(12, t.label ? 51 : 50);
        const QColor pen = t.label ? kLabelPen : kValuePen;
        EXPECT_TRUE(sameRegion(row, textOver(kToyCanvas, QColor(255, 254, 250), font, pen, t.rect, t.text, Qt::AlignLeft),
                               t.compared))
            << t.text.toStdString();
        EXPECT_GT(countNear(row, t.compared, pen, 12), 0) << t.text.toStdString();
    }
    // The coins it exchanges for, then the coin picture over them.
    const QRect coinText(100, 113, 15, 15);
    EXPECT_TRUE(sameRegion(row, textOver(kToyCanvas, QColor(255, 254, 250), yahei(12), kValuePen, QRect(100, 113, 100, 15),
                                         "5", Qt::AlignLeft),
                           coinText));
    const QRect coin(125, 114, 14, 14);
    EXPECT_TRUE(sameRegion(row, pictureOver(resource(":/catcherlistview/images/catcherlistview/coin.png"),
                                            QColor(255, 254, 250), kToyCanvas, coin),
                           coin));
}

TEST(ToyInformationModelDelegate, PictureRowIsScaledToTheRowHeightAndCentred)
{
    struct Case
    {
        QSize picture;
        int left; // relative to the cell
        int width;
    };
    // Pictures are scaled to the 211 px row height and centred in the 270 px cell. 100 x 211 gives
    // (270 - 100) / 2 = 85. 60 x 422 becomes 30 x 211 at 120. 600 x 211 starts at -165 and runs
    // past both canvas edges.
    const Case cases[] = {
        {{100, 211}, 85, 100}, // no scaling
        {{60, 422}, 120, 30},  // halved
        {{600, 211}, -165, 600}, // wider than the cell: centred, cut by the list
    };
    const QRect cell(10, 10, 270, 211);
    for (const Case& c : cases) {
        ToyInformationDataModel model;
        model.addToyInformation(ToyInformation(1, "a", "b", 1, "c", "d"));
        model.addToyInformation(ToyInformation(2));
        model.setImage(1, twoColours(c.picture.width(), c.picture.height()));
        ToyInformationModelDelegate delegate;
        const QImage row = paintItem(delegate, model.index(1), kToyCanvas, cell);
        snapshot(row, QStringLiteral("toy_picture_%1x%2").arg(c.picture.width()).arg(c.picture.height()));

        // In the 600 px case left is -155 and right is 444. The checks are therefore clamped to
        // the canvas, and the neighbouring pixels are tested only where they lie on it.
        const int left = cell.x() + c.left;
        const int right = left + c.width - 1;
        const int middle = cell.y() + 100;
        // Left half red, right half blue, wherever the picture lands.
        auto expectedAt = [&](int px) { return px - left < c.width / 2 ? kRed : kBlue; };
        const int firstSeen = qMax(left, 0);
        const int lastSeen = qMin(right, kToyCanvas.width() - 1);
        EXPECT_EQ(row.pixelColor(firstSeen, middle), expectedAt(firstSeen)) << c.picture.width();
        EXPECT_EQ(row.pixelColor(lastSeen, middle), expectedAt(lastSeen)) << c.picture.width();
        // The top row at y = 10 and the bottom row at y = 220 are both covered, so the picture
        // fills the whole cell height.
        EXPECT_EQ(row.pixelColor(firstSeen, cell.y()), expectedAt(firstSeen)) << c.picture.width();
        EXPECT_EQ(row.pixelColor(lastSeen, cell.bottom()), expectedAt(lastSeen)) << c.picture.width();
        if (left > 0) {
            EXPECT_EQ(row.pixelColor(left - 1, middle), kBackground) << c.picture.width();
        }
        if (right < kToyCanvas.width() - 1) {
            EXPECT_EQ(row.pixelColor(right + 1, middle), kBackground) << c.picture.width();
        }
        EXPECT_TRUE(allPixels(row, QRect(0, 0, 290, cell.y()), kBackground));
        EXPECT_TRUE(allPixels(row, QRect(0, cell.bottom() + 1, 290, kToyCanvas.height() - cell.bottom() - 1),
                              kBackground));
    }
}

TEST(ToyInformationModelDelegate, DefaultPictureAndOtherTypes)
{
    ToyInformationDataModel model;
    model.addToyInformation(ToyInformation(1, "a", "b", 1, "c", "d"));
    model.addToyInformation(ToyInformation(2));
    ToyInformation odd(3, "x", "y", 1, "z", "w");
    model.addToyInformation(odd);
    model.addToyInformation(ToyInformation(2));
    // Row 1 keeps the picture ToyInformation(2) starts with. Row 3 has that picture replaced by a
    // null image.
    model.setImage(3, QImage());
    ToyInformationModelDelegate delegate;
    const QRect cell(10, 10, 270, 211);

    // A picture row waiting for its picture shows the default one, 211 px high.
    const QImage waiting = paintItem(delegate, model.index(1), kToyCanvas, cell);
    snapshot(waiting, "toy_picture_default");
    // The expected picture is the default one scaled smoothly to 211 px and centred. It is
    // compared only where it falls on the canvas.
    const QImage expected = ToyInformation(2).image.scaledToHeight(211, Qt::SmoothTransformation);
    const QRect where(10 + (270 - expected.width()) / 2, 10, expected.width(), 211);
    EXPECT_TRUE(sameRegion(waiting, pictureOver(expected, kBackground, kToyCanvas, where),
                           where.intersected(QRect(QPoint(0, 0), kToyCanvas))));

    // The type-3 record, the row with a null picture and an invalid index all paint nothing.
    EXPECT_EQ(paintItem(delegate, model.index(2), kToyCanvas, cell), canvas(kToyCanvas, kBackground));
    EXPECT_EQ(paintItem(delegate, model.index(3), kToyCanvas, cell), canvas(kToyCanvas, kBackground));
    EXPECT_EQ(paintItem(delegate, QModelIndex(), kToyCanvas, cell), canvas(kToyCanvas, kBackground));
}

} // namespace
