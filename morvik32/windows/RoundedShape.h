#pragma once
// The shape of a frameless window with rounded corners.
#include <QRegion>
#include <QSize>

// The pixels an antialiased rounded rectangle of `size` covers, corners of
// `radius`, as a one-bit mask keeps them. Only a corner's worth of pixels is
// drawn: a whole window's bitmap costs milliseconds at start.
QRegion roundedShape(QSize size, int radius);
