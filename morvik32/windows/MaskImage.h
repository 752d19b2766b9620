#pragma once
// Cuts a picture to a shape: the picture shows only where the mask picture
// is transparent, everything else of the result is transparent.
#include <QImage>
#include <QSize>
#include <QString>

QImage maskImage(QSize size, const QImage& picture, const QString& maskPath);
