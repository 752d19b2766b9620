#pragma once
// Shared helpers of the widget tests: the fonts and pictures the client sets
// up at start, and pixel comparisons of painted images.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

namespace uitest {

// A canvas filled with one colour (premultiplied ARGB, like the painters use).
QImage canvas(QSize size, const QColor& fill);
// `picture` drawn into `target` of a canvas of `size` filled with `background`.
QImage pictureOver(const QImage& picture, const QColor& background, QSize size, const QRect& target);
// True when the `rect` part of `a` equals the same part of `b`, pixel by pixel.
bool sameRegion(const QImage& a, const QImage& b, const QRect& rect);
// True when every pixel of `rect` is `colour`.
bool allPixels(const QImage& image, const QRect& rect, const QColor& colour);
// Pixels of `rect` within `tolerance` (per channel) of `colour`.
int countNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 8);
// The client's text font: family "Microsoft YaHei" at a pixel size and weight.
QFont yahei(int pixelSize, int weight = 50);
// Saves `image` into $MORVIK_UI_SNAPSHOT_DIR (when set) for a person to look at.
void snapshot(const QImage& image, const QString& name);

} // namespace uitest
