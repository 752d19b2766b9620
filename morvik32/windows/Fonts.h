#pragma once
#include <QFont>

// The client's one text family at a pixel size and weight.
inline QFont yaheiFont(int pixelSize, int weight)
{
    QFont font;
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
