#include "windows/MaskImage.h"

#include <QPainter>

QImage maskImage(QSize size, const QImage& picture, const QString& maskPath)
{
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(result.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, QImage(maskPath));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
    painter.drawImage(0, 0, picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.end();
    return result;
}
