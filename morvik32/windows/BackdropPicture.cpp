#include "windows/BackdropPicture.h"

#include <QEvent>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <memory>

BackdropPicture::BackdropPicture(QWidget* widget) : QObject(widget) {}

BackdropPicture* BackdropPicture::attach(QWidget* widget, const QString& resource)
{
    auto* backdrop = new BackdropPicture(widget);
    auto promise = std::make_shared<std::promise<QImage>>();
    backdrop->decoded = promise->get_future().share();
    const bool started = QThreadPool::globalInstance()->tryStart([promise, resource] {
        // Converted here too: the paint is then a plain blend.
        promise->set_value(QImage(resource).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    });
    if (!started)
        promise->set_value(QImage(resource).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    widget->installEventFilter(backdrop);
    return backdrop;
}

bool BackdropPicture::ready() const
{
    return decoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

QImage BackdropPicture::picture() const
{
    return decoded.get();
}

bool BackdropPicture::eventFilter(QObject* watched, QEvent* event)
{
    // Before the widget's own painting, as its style's background would be.
    if (event->type() == QEvent::Paint && watched == parent()) {
        auto* widget = static_cast<QWidget*>(watched);
        const QImage image = picture();
        if (!image.isNull()) {
            QPainter painter(widget);
            painter.drawImage(widget->rect(), image);
        }
    }
    return false;
}
