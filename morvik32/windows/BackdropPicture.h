#pragma once
// A picture drawn across a whole widget beneath its children, as a stretched
// border-image of its style sheet would be. Decoding starts on a pool thread
// as soon as it is attached, so that a window decodes its large backgrounds
// while it is still being built; the first paint waits only for what is
// left of it.
//
// The backgrounds are frames around a large plain middle: only the frame's
// pixels and the middle's colour are kept, not a copy of every pixel.
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <future>

class QPainter;
class QWidget;

class BackdropPicture : public QObject
{
public:
    // Starts decoding `resource` and draws it on every paint of `widget`,
    // which owns the returned object.
    static BackdropPicture* attach(QWidget* widget, const QString& resource);

    // Whether decoding has finished (without waiting for it).
    bool ready() const;
    // The decoded picture (null when it could not be read), whole; waits
    // for it.
    QImage picture() const;
    // Bytes of pixels kept between paints; waits for the decoding.
    qint64 keptBytes() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What is kept of a decoded picture: the whole of it, or the pieces
    // around an opaque one-colour middle.
    struct Kept
    {
        QSize size;
        QImage whole;
        QRect middle;
        QRgb colour = 0;
        QVector<QPair<QPoint, QImage>> pieces;
    };

    explicit BackdropPicture(QWidget* widget);
    static Kept keep(const QImage& decoded);
    // Paints the kept pieces 1:1; false when the painter would scale them.
    static bool paintPieces(QPainter& painter, const QRect& target, const Kept& kept);

    std::shared_future<Kept> decoded;
    // Built only for a paint the pieces cannot do (a widget of another size,
    // a scaled screen).
    mutable QImage whole;
};
