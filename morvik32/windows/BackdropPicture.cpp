/*
 * Decodes a background image on a thread-pool thread and paints it under a widget from an event
 * filter on that widget's paint events. keep() turns the decoded image into either the whole image
 * or, when an opaque one-colour middle covers enough of it, that middle's rect and colour plus
 * copied border pieces. attach() hands the result over through a shared future, and every reader
 * except ready() blocks until it is set.
 */
#include "windows/BackdropPicture.h"

#include <QEvent>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <memory>

namespace {

// A middle smaller than this share of the picture is not worth the pieces.
constexpr int kMinMiddlePercent = 40;

// True when pixels x0..x1 inclusive of row y all equal colour; callers keep the span inside the
// row.
bool rowIs(const QImage& image, int y, int x0, int x1, QRgb colour)
{
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = x0; x <= x1; ++x)
        if (line[x] != colour)
            return false;
    return true;
}

// The largest band of rows, around the centre, whose span of the centre's
// colour is that of the centre row; empty when the centre is not opaque.
QRect plainMiddle(const QImage& image)
{
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    const auto* centre = reinterpret_cast<const QRgb*>(image.constScanLine(cy));
    const QRgb colour = centre[cx];
    if (qAlpha(colour) != 255)
        return QRect();
    // The span is grown along the centre row only, so a row above or below stops the band as soon
    // as any pixel in that span differs.
    int x0 = cx, x1 = cx;
    while (x0 > 0 && centre[x0 - 1] == colour)
        --x0;
    while (x1 + 1 < image.width() && centre[x1 + 1] == colour)
        ++x1;
    int y0 = cy, y1 = cy;
    while (y0 > 0 && rowIs(image, y0 - 1, x0, x1, colour))
        --y0;
    while (y1 + 1 < image.height() && rowIs(image, y1 + 1, x0, x1, colour))
        ++y1;
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace

BackdropPicture::BackdropPicture(QWidget* widget) : QObject(widget) {}

BackdropPicture::Kept BackdropPicture::keep(const QImage& decoded)
{
    Kept kept;
    kept.size = decoded.size();
    if (decoded.isNull())
        return kept;
    // Premultiplied ARGB32 lets plainMiddle read each pixel as a QRgb and matches the format
    // picture() paints into.
    const QImage image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect middle = plainMiddle(image);
    const qint64 area = qint64(image.width()) * image.height();
    // For example, a 1000x800 image with a 600x500 middle gives 30,000,000 against 32,000,000, so
    // the whole image is kept.
    if (middle.isEmpty() || qint64(middle.width()) * middle.height() * 100 < area * kMinMiddlePercent) {
        kept.whole = image;
        return kept;
    }
    kept.middle = middle;
    kept.colour = image.pixel(middle.topLeft());
    const int w = image.width();
    const int h = image.height();
    // Top and bottom span the full width, while left and right cover only the middle's rows, so
    // the pieces never overlap.
    const QRect around[] = {
        QRect(0, 0, w, middle.top()),
        QRect(0, middle.bottom() + 1, w, h - middle.bottom() - 1),
        QRect(0, middle.top(), middle.left(), middle.height()),
        QRect(middle.right() + 1, middle.top(), w - middle.right() - 1, middle.height()),
    };
    for (const QRect& r : around)
        if (!r.isEmpty())
            kept.pieces.append({r.topLeft(), image.copy(r)});
    return kept;
}

BackdropPicture* BackdropPicture::attach(QWidget* widget, const QString& resource)
{
    auto* backdrop = new BackdropPicture(widget);
    auto promise = std::make_shared<std::promise<Kept>>();
    // The future is stored before decoding starts, so readers always have one to wait on.
    backdrop->decoded = promise->get_future().share();
    // Pieces are cut on the pool thread too, in the format the paint blends.
    const bool started = QThreadPool::globalInstance()->tryStart([promise, resource] {
        promise->set_value(keep(QImage(resource)));
    });
    // tryStart fails when the pool has no free thread; decoding then runs here and blocks the
    // caller.
    if (!started)
        promise->set_value(keep(QImage(resource)));
    widget->installEventFilter(backdrop);
    return backdrop;
}

bool BackdropPicture::ready() const
{
    return decoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

QImage BackdropPicture::picture() const
{
    const Kept& kept = decoded.get();
    if (kept.pieces.isEmpty())
        return kept.whole;
    QImage image(kept.size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Source mode writes the colour and pieces as they are, replacing the new image's
    // uninitialised pixels instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(kept.middle, QColor::fromRgba(kept.colour));
    for (const auto& [at, piece] : kept.pieces)
        painter.drawImage(at, piece);
    return image;
}

qint64 BackdropPicture::keptBytes() const
{
    const Kept& kept = decoded.get();
    qint64 bytes = kept.whole.sizeInBytes();
    for (const auto& piece : kept.pieces)
        bytes += piece.second.sizeInBytes();
    return bytes;
}

bool BackdropPicture::paintPieces(QPainter& painter, const QRect& target, const Kept& kept)
{
    // Pieces are drawn at their decoded size, so a size mismatch or any transform beyond
    // translation would misplace them.
    if (target.size() != kept.size || painter.deviceTransform().type() > QTransform::TxTranslate)
        return false;
    // An opaque colour over anything is that colour, as its pixels would be.
    painter.fillRect(kept.middle.translated(target.topLeft()), QColor::fromRgba(kept.colour));
    for (const auto& [at, piece] : kept.pieces)
        painter.drawImage(at + target.topLeft(), piece);
    return true;
}

bool BackdropPicture::eventFilter(QObject* watched, QEvent* event)
{
    // Before the widget's own painting, as its style's background would be.
    if (event->type() == QEvent::Paint && watched == parent()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Kept& kept = decoded.get();
        // An empty size means the image could not be read, and the widget then paints as usual.
        if (kept.size.isEmpty())
            return false;
        QPainter painter(widget);
        if (!kept.whole.isNull()) {
            painter.drawImage(widget->rect(), kept.whole);
        } else if (!paintPieces(painter, widget->rect(), kept)) {
            // Built once and reused by later paints that cannot use the pieces.
            if (whole.isNull())
                whole = picture();
            painter.drawImage(widget->rect(), whole);
        }
    }
    return false;
}
