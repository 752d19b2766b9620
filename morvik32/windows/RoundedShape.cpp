#include "RoundedShape.h"

#include <QBitmap>
#include <QPainter>

namespace {

QRegion drawnShape(QSize size, int radius)
{
    QBitmap mask(size);
    mask.fill(Qt::white);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawRoundedRect(mask.rect(), radius, radius, Qt::AbsoluteSize);
    painter.end();
    return QRegion(mask);
}

} // namespace

QRegion roundedShape(QSize size, int radius)
{
    // A small rounded rectangle has the same four corners, each moved to
    // its place; the edges between them are straight.
    const int half = radius + 2;
    const int side = 2 * half;
    if (size.width() < side || size.height() < side)
        return drawnShape(size, radius);
    const QRegion cut = QRegion(0, 0, side, side) - drawnShape(QSize(side, side), radius);
    const int right = size.width() - side;
    const int bottom = size.height() - side;
    QRegion shape(0, 0, size.width(), size.height());
    shape -= cut & QRect(0, 0, half, half);
    shape -= (cut & QRect(half, 0, half, half)).translated(right, 0);
    shape -= (cut & QRect(0, half, half, half)).translated(0, bottom);
    shape -= (cut & QRect(half, half, half, half)).translated(right, bottom);
    return shape;
}
