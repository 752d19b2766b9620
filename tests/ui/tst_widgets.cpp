// The draggable window base, the outlined label and the backdrop picture.
#include "ui_test_util.h"

#include "windows/BackdropPicture.h"
#include "windows/FontLabel.h"
#include "windows/ULKMovableDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace uitest;

namespace {

// ---- ULKMovableDialog ---------------------------------------------------

class DragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        dialog.resize(300, 200);
        dialog.move(100, 100);
        button = new QPushButton("x", &dialog);
        button->setGeometry(250, 150, 40, 40);
        dialog.show();
        ASSERT_EQ(dialog.pos(), QPoint(100, 100));
    }

    // Sends a mouse event at a point of the window, given in window coordinates.
    void send(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPoint global = target->mapToGlobal(local);
        QMouseEvent event(type, local, global, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    void press(QPoint at, Qt::MouseButton b = Qt::LeftButton) { send(&dialog, QEvent::MouseButtonPress, at, b, b); }
    void moveTo(QPoint at, Qt::MouseButtons held = Qt::LeftButton)
    {
        send(&dialog, QEvent::MouseMove, at, Qt::NoButton, held);
    }
    void release(QPoint at, Qt::MouseButton b = Qt::LeftButton)
    {
        send(&dialog, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
    }

    ULKMovableDialog dialog;
    QPushButton* button = nullptr;
};

TEST_F(DragTest, LeftDragMovesTheWindowByTheMouseDelta)
{
    QSignalSpy moved(&dialog, &ULKMovableDialog::mouseButtonMove);
    QSignalSpy mainMoved(&dialog, &ULKMovableDialog::signalMainWindowMove);

    press({20, 30});
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));
    moveTo({70, 60}); // +50, +30 from the press
    EXPECT_EQ(dialog.pos(), QPoint(150, 130));
    // The window's new top-left, not the mouse position.
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toPoint(), QPoint(150, 130));
    EXPECT_EQ(mainMoved.count(), 1);

    // Window coordinates now start at the new place: the mouse at (30, 10)
    // of the moved window is 10 px left and 20 px up of the press point.
    moveTo({10, 10});
    EXPECT_EQ(dialog.pos(), QPoint(140, 110));
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(mainMoved.count(), 2);

    release({10, 10});
    moveTo({60, 60}, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), QPoint(140, 110));
    moveTo({60, 60}, Qt::LeftButton); // held, but no press on the window since the release
    EXPECT_EQ(dialog.pos(), QPoint(140, 110));
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(mainMoved.count(), 2);
}

TEST_F(DragTest, PressesThatDoNotStartADrag)
{
    QSignalSpy moved(&dialog, &ULKMovableDialog::mouseButtonMove);

    // A move with no press before it.
    moveTo({80, 80});
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));

    // The right button does not drag.
    press({20, 20}, Qt::RightButton);
    moveTo({80, 80}, Qt::RightButton);
    release({80, 80}, Qt::RightButton);
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));

    // A press on a child control goes to the control, not to the window.
    send(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    send(button, QEvent::MouseMove, {35, 25}, Qt::NoButton, Qt::LeftButton);
    send(button, QEvent::MouseButtonRelease, {35, 25}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));
    EXPECT_EQ(moved.count(), 0);
}

TEST_F(DragTest, LostReleaseDoesNotMoveAndTheNextPressStartsAfresh)
{
    // Moves without a button reach the window only while it tracks the mouse.
    dialog.setMouseTracking(true);
    press({20, 20});
    moveTo({30, 20});
    ASSERT_EQ(dialog.pos(), QPoint(110, 100));

    // The release went to another window: moves without a button are ignored.
    moveTo({100, 100}, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), QPoint(110, 100));

    // A fresh press takes its own offset.
    press({200, 150});
    moveTo({190, 160});
    EXPECT_EQ(dialog.pos(), QPoint(100, 110));
}

// ---- FontLabel ----------------------------------------------------------

const QColor kFill(20, 60, 230);
const QColor kOutline(240, 30, 30);
constexpr int kPenWidth = 4;

QImage render(FontLabel& label)
{
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The label painted by hand: `text` outlined at base-line point (x, y).
QImage outlined(QSize size, const QFont& font, const QString& text, int x, int y)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainterPath path;
    path.addText(x, y, font, text);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.strokePath(path, QPen(kOutline, kPenWidth));
    painter.drawPath(path);
    painter.fillPath(path, kFill);
    return image;
}

TEST(FontLabel, PaintsFilledGlyphsInsideAnOutline)
{
    FontLabel label(nullptr, 4, kPenWidth, kFill, kOutline);
    label.setFont(yahei(20, 75));
    label.setText(QStringLiteral("金币 888"));
    label.resize(200, 40);
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QImage image = render(label);
    snapshot(image, "fontlabel");

    const QRect all(0, 0, 200, 40);
    const int fill = countNear(image, all, kFill, 2);
    const int outline = countNear(image, all, kOutline, 2);
    EXPECT_GT(fill, 50);
    EXPECT_GT(outline, 50);
    // The stroke surrounds the glyphs: no filled pixel touches the transparent
    // background directly.
    int bare = 0;
    for (int y = 1; y < 39; ++y)
        for (int x = 1; x < 199; ++x) {
            if (std::abs(image.pixelColor(x, y).blue() - kFill.blue()) > 2 || image.pixelColor(x, y).alpha() < 255)
                continue;
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                if (image.pixelColor(QPoint(x, y) + d).alpha() == 0)
                    ++bare;
        }
    EXPECT_EQ(bare, 0);
    // Left-aligned text starts at the pen width (less half the stroke).
    int firstColumn = -1;
    for (int x = 0; x < 200 && firstColumn < 0; ++x)
        for (int y = 0; y < 40; ++y)
            if (image.pixelColor(x, y).alpha() > 0) {
                firstColumn = x;
                break;
            }
    EXPECT_GE(firstColumn, 0);
    EXPECT_LE(firstColumn, kPenWidth);
}

TEST(FontLabel, PlacementAndElision)
{
    const QFont font = yahei(14, 75);
    const QFontMetrics metrics(font);
    const QString text = QStringLiteral("抓娃娃达人007");
    const int textWidth = metrics.horizontalAdvance(text);
    const int height = 24;
    const int y = std::abs(metrics.ascent() + (height - metrics.height()) / 2) + 2;

    struct Case
    {
        const char* what;
        Qt::Alignment alignment;
        int width;
        bool elided;
        int x;
    };
    const Case cases[] = {
        {"left, wider label", Qt::AlignLeft, textWidth + 20, false, kPenWidth},
        {"left, exactly as wide", Qt::AlignLeft, textWidth, true, kPenWidth},
        {"left, one pixel wider", Qt::AlignLeft, textWidth + 1, false, kPenWidth},
        {"centred", Qt::AlignHCenter, textWidth + 21, false, std::abs((textWidth - (textWidth + 21)) / 2)},
        {"centred, too narrow", Qt::AlignHCenter, textWidth - 30, true, std::abs(30 / 2)},
        {"right", Qt::AlignRight, textWidth + 17, false, 17},
    };
    for (const Case& c : cases) {
        FontLabel label(nullptr, 4, kPenWidth, kFill, kOutline);
        label.setFont(font);
        label.setText(text);
        label.setAlignment(c.alignment | Qt::AlignVCenter);
        label.resize(c.width, height);
        const QString shown = c.elided ? metrics.elidedText(text, Qt::ElideRight, c.width) : text;
        if (c.elided) {
            ASSERT_NE(shown, text) << c.what;
        }
        const QImage image = render(label);
        EXPECT_EQ(image, outlined(label.size(), font, shown, c.x, y)) << c.what;
        if (c.elided) {
            EXPECT_NE(image, outlined(label.size(), font, text, c.x, y)) << c.what;
        }
    }
}

} // namespace

// ---- BackdropPicture ----------------------------------------------------

namespace {

// A widget of `size` with a child at (5, 5) of `picture`'s size that draws
// `picture` either through its style sheet or as a backdrop, over an opaque
// parent, so that the picture's transparent parts show the parent.
struct Framed
{
    QWidget parent;
    QWidget* child = nullptr;
    Framed(const QString& picture, QSize size, bool backdrop)
    {
        parent.resize(size + QSize(10, 10));
        parent.setObjectName("framed");
        parent.setStyleSheet("#framed{background:#305080;}");
        child = new QWidget(&parent);
        child->setObjectName("pictured");
        child->setGeometry(QRect(QPoint(5, 5), size));
        if (backdrop) {
            child->setStyleSheet("#pictured{background:transparent;}");
            BackdropPicture::attach(child, picture);
        } else {
            child->setStyleSheet("#pictured{background:transparent;border-image:url(" + picture + ");}");
        }
    }
};

} // namespace

// The backdrop paints exactly what the border-image of the style sheet did.
TEST(BackdropPicture, PaintsWhatTheBorderImageDid)
{
    struct Case { const char* picture; QSize size; };
    const Case cases[] = {
        {":/mw/images/mw/cameraArea.png", {440, 730}},
        {":/mw/images/mw/titleBackground.png", {1146, 100}},
        {":/catcherlistview/images/catcherlistview/viewBG.png", {376, 706}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        Framed styled(c.picture, c.size, false);
        Framed backdrop(c.picture, c.size, true);
        const QImage expected = styled.parent.grab().toImage();
        const QImage painted = backdrop.parent.grab().toImage();
        const QRect all(QPoint(0, 0), c.size + QSize(10, 10));
        EXPECT_TRUE(sameRegion(expected, painted, all));
        // Not just the parent's colour: the picture is there.
        EXPECT_FALSE(allPixels(painted, QRect(QPoint(5, 5), c.size), QColor("#305080")));
        snapshot(painted, QStringLiteral("backdrop_%1").arg(QFileInfo(c.picture).baseName()));
    }
}

// The backgrounds are frames around a plain middle: what is kept between
// paints is the frame, yet the picture and every paint are the same pixels,
// also where the widget is not the picture's size and the picture is
// stretched.
TEST(BackdropPicture, KeepsTheFrameAndPaintsEveryPixel)
{
    struct Case { const char* picture; QSize size; bool framed; };
    const Case cases[] = {
        {":/mw/images/mw/cameraArea.png", {440, 730}, true},
        {":/mw/images/mw/tabView.png", {293, 581}, true},
        {":/catcherlistview/images/catcherlistview/viewBG.png", {376, 706}, true},
        {":/catcherlistview/images/catcherlistview/viewBG.png", {300, 520}, true},
        // Stripes all over: kept whole.
        {":/mw/images/mw/titleBackground.png", {1146, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.size.width()).arg(c.size.height()).toStdString());
        const QImage decoded = QImage(c.picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(decoded.isNull());
        Framed backdrop(c.picture, c.size, true);
        const BackdropPicture* kept = backdrop.child->findChild<BackdropPicture*>();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->picture(), decoded);
        if (c.framed)
            EXPECT_LT(kept->keptBytes() * 3, decoded.sizeInBytes());
        else
            EXPECT_EQ(kept->keptBytes(), decoded.sizeInBytes());

        QImage expected(c.size + QSize(10, 10), QImage::Format_ARGB32_Premultiplied);
        expected.fill(QColor("#305080"));
        QPainter painter(&expected);
        painter.drawImage(QRect(QPoint(5, 5), c.size), decoded);
        painter.end();
        const QImage painted = backdrop.parent.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(sameRegion(expected, painted, expected.rect()));
    }
}

// The picture is decoded while the GUI thread does something else.
TEST(BackdropPicture, DecodesWithoutTheGuiThread)
{
    QWidget widget;
    const BackdropPicture* backdrop = BackdropPicture::attach(&widget, ":/mw/images/mw/cameraArea.png");
    QElapsedTimer busy;
    busy.start();
    while (!backdrop->ready() && busy.elapsed() < 3000)
        QThread::msleep(5);
    EXPECT_TRUE(backdrop->ready());
    EXPECT_EQ(backdrop->picture().size(), QSize(440, 730));

    QWidget missing;
    EXPECT_TRUE(BackdropPicture::attach(&missing, ":/no/such/picture.png")->picture().isNull());
    // Nothing to draw is no fault.
    EXPECT_FALSE(missing.grab().isNull());
}
