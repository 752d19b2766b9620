#pragma once
// A picture drawn across a whole widget beneath its children, as a stretched
// border-image of its style sheet would be. Decoding starts on a pool thread
// as soon as it is attached, so that a window decodes its large backgrounds
// while it is still being built; the first paint waits only for what is
// left of it.
#include <QImage>
#include <QObject>
#include <QString>

#include <future>

class QWidget;

class BackdropPicture : public QObject
{
public:
    // Starts decoding `resource` and draws it on every paint of `widget`,
    // which owns the returned object.
    static BackdropPicture* attach(QWidget* widget, const QString& resource);

    // Whether decoding has finished (without waiting for it).
    bool ready() const;
    // The decoded picture (null when it could not be read); waits for it.
    QImage picture() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BackdropPicture(QWidget* widget);

    std::shared_future<QImage> decoded;
};
