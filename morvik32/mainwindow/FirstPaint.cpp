/*
 * Defers work until a widget first paints: a watcher, the widget's child, filters its events and
 * on the first Paint queues the work with the widget as context, then detaches and deletes itself.
 */
#include "FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace morvik::startup {
namespace {

class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> work) : QObject(widget), work(std::move(work))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Paint && work) {
            // The paint and its flush to the screen finish first.
            QTimer::singleShot(0, parent(), std::move(work));
            // Clearing the moved-from function makes the work test fail for any paint that arrives
            // before deletion.
            work = nullptr;
            parent()->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> work;
};

} // namespace

void afterFirstPaint(QWidget* widget, std::function<void()> work)
{
    new FirstPaintWatch(widget, std::move(work));
}

} // namespace morvik::startup
