#include "windows/FontLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>

FontLabel::FontLabel(QWidget* parent, int kind, int penWidth, QColor fill, QColor outline)
    : QLabel(parent)
    , kind(kind)
    , penWidth(penWidth)
    , fillColor(fill)
    , outlineColor(outline)
{
}

void FontLabel::paintEvent(QPaintEvent*)
{
    const QFontMetrics metrics = fontMetrics();
    QString shown = text();
    const int textWidth = metrics.horizontalAdvance(shown);
    if (textWidth >= width())
        shown = metrics.elidedText(shown, Qt::ElideRight, width());

    int x;
    if (alignment() & Qt::AlignHCenter)
        x = std::abs((textWidth - width()) / 2);
    else if (!(alignment() & Qt::AlignLeft))
        x = std::abs(textWidth - width());
    else
        x = penWidth;
    const int y = std::abs(metrics.ascent() + (height() - metrics.height()) / 2) + 2;

    QPainterPath path;
    path.addText(x, y, font(), shown);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.strokePath(path, QPen(outlineColor, penWidth));
    painter.drawPath(path);
    painter.fillPath(path, QBrush(fillColor));
}
