#include "Compositor.h"

#include "platform/desktop_window.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

Compositor* Compositor::instance()
{
    static Compositor* shared = new Compositor;
    return shared;
}

Compositor::Compositor()
{
    // Other platforms (Wayland, offscreen) always blend or draw nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    watch = platform::desktop::watch_compositor([this](bool running) { setRunning(running); });
    on = watch->running();
}

Compositor::~Compositor() = default;

void Compositor::setRunning(bool running)
{
    if (running == on)
        return;
    on = running;
    qInfo() << (on ? "compositor: started, translucent windows blend" : "compositor: gone, translucent windows are shaped");
    emit changed(on);
}

namespace TranslucentFallback {
namespace {

// Keeps one window's mask on what it draws while no compositor runs.
class ShapeKeeper : public QObject
{
public:
    explicit ShapeKeeper(QWidget* window) : QObject(window), window(window)
    {
        window->installEventFilter(this);
        connect(Compositor::instance(), &Compositor::changed, this, [this] { schedule(); });
        schedule();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && !rendering) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::LayoutRequest:
                schedule();
                break;
            case QEvent::Paint:
                // A page repaints with every frame it shows; the window
                // around it changes only with its size and its parts.
                if (!hasPage)
                    schedule();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void schedule()
    {
        // A burst of paints makes one new shape.
        if (pending)
            return;
        pending = true;
        QTimer::singleShot(0, this, [this] {
            pending = false;
            apply();
        });
    }

    void apply()
    {
        if (Compositor::instance()->running()) {
            if (shaped)
                window->clearMask();
            shaped = false;
            return;
        }
        if (!window->isVisible() || window->size().isEmpty())
            return;
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        rendering = true;
        window->render(&image, QPoint(), QRegion(),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
        rendering = false;
        // Half-clear edges would show dark: the shape keeps what is mostly drawn.
        QRegion region(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
        // Pages draw through their own surface, which a render may not reach.
        hasPage = false;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->inherits("QWebEngineView") && child->isVisibleTo(window)) {
                region += QRect(child->mapTo(window, QPoint(0, 0)), child->size());
                hasPage = true;
            }
        // An empty mask would mean no mask, the whole black window.
        if (region.isEmpty())
            region = QRect(0, 0, 1, 1);
        if (!shaped || region != window->mask())
            window->setMask(region);
        shaped = true;
    }

    QWidget* window;
    bool pending = false;
    bool rendering = false;
    bool shaped = false;
    bool hasPage = false;
};

// Attaches a keeper to each translucent top-level window at its first show.
class Installer : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && w->testAttribute(Qt::WA_TranslucentBackground) && !w->property("morvikShapeKept").toBool()
                && !w->property(kOwnShape).toBool() && w->mask().isEmpty())
                keepShaped(w);
        }
        return false;
    }
};

} // namespace

void install()
{
    static Installer* installer = nullptr;
    if (installer)
        return;
    installer = new Installer;
    installer->setParent(qApp);
    qApp->installEventFilter(installer);
    Compositor::instance();
}

void keepShaped(QWidget* window)
{
    if (!window || window->property("morvikShapeKept").toBool())
        return;
    window->setProperty("morvikShapeKept", true);
    new ShapeKeeper(window);
}

} // namespace TranslucentFallback
