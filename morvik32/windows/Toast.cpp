/*
 * Shows short notices over the main window. One function-local static holds what all toasts share:
 * the window to centre on, a guarded pointer to the toast on screen, and the text and time of the
 * last toast shown, which showToast uses to drop repeats. showToast replaces any toast on screen
 * with a new one, sets its text and icon, places it, shows it and records it. Each toast begins a
 * fade after its delay, takes its opacity to zero over one second and then closes, which deletes
 * it because of WA_DeleteOnClose.
 */
#include "Toast.h"

#include "ULKMovableDialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

using steady = std::chrono::steady_clock;

struct Shared
{
    QPointer<Toast> shown;
    QPointer<QWidget> mainWindow;
    QString lastText;
    steady::time_point lastTime{};
    // False until a toast is shown and again after forgetLast, so nothing counts as a repeat
    // before then.
    bool any = false;
    std::function<steady::time_point()> clock;
};

Shared& shared()
{
    static Shared s;
    return s;
}

steady::time_point now()
{
    return shared().clock ? shared().clock() : steady::now();
}

} // namespace

bool Toast::repeatsLast(const QString& text)
{
    const Shared& s = shared();
    if (!s.any || text != s.lastText)
        return false;
    // Example: the same text 4000 ms after the last shown toast is dropped, and at 4567 ms or
    // later it shows again; dropped repeats do not restart the window.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - s.lastTime).count() < 4567;
}

void Toast::showToast(QWidget* parent, int kind, const QString& text, int msec, QPixmap* icon)
{
    Shared& s = shared();
    if (repeatsLast(text))
        return;
    // The guarded pointer is null once the last toast has closed and deleted itself, which makes
    // this delete a no-op.
    delete s.shown.data();
    auto* toast = new Toast(parent, kind, msec);
    toast->setText(text);
    if (icon && toast->iconLabel)
        toast->setIcon(*icon);
    // Placed after setText because a text-only toast takes its size from the text.
    toast->place();
    toast->show();
    s.shown = toast;
    s.lastText = text;
    s.lastTime = now();
    s.any = true;
}

void Toast::setMainWindow(QWidget* window) { shared().mainWindow = window; }
Toast* Toast::current() { return shared().shown.data(); }
void Toast::setClock(std::function<steady::time_point()> clock) { shared().clock = std::move(clock); }

void Toast::forgetLast()
{
    shared().any = false;
    shared().lastText.clear();
}

Toast::Toast(QWidget* parent, int kind, int msec) : QDialog(parent), kind(kind)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    inner = new QWidget(this);
    inner->setStyleSheet("background-color:#80000000; border-radius:4px;");
    textLabel = new QLabel(inner);
    if (kind == 0) {
        resize(106, 106);
        inner->setGeometry(0, 0, 106, 106);
        iconLabel = new QLabel(inner);
        iconLabel->setGeometry(31, 20, 44, 44);
        iconLabel->setStyleSheet("background-color:transparent; border-image:url(:/mw/images/mw/toast.png);");
        textLabel->setGeometry(0, 73, 106, 14);
        textLabel->setStyleSheet("background-color:transparent; color:#fafafa;");
        textLabel->setAlignment(Qt::AlignCenter);
    } else {
        textLabel->setStyleSheet("QLabel {     background-color:transparent;     color:#fafafa;     "
                                 "text-align:center;     border-radius:4px;     font:14px \"Microsoft YaHei\";}");
        textLabel->setAlignment(Qt::AlignCenter);
    }
    // The timer is bound to this toast, so it does not fire if the toast is deleted earlier.
    QTimer::singleShot(msec, this, [this] { fade(); });
    if (auto* moving = qobject_cast<ULKMovableDialog*>(shared().mainWindow.data()))
        connect(moving, &ULKMovableDialog::signalMainWindowMove, this, &Toast::place);
}

Toast::~Toast() = default;

void Toast::setText(const QString& text)
{
    textLabel->setText(text);
    if (kind != 1)
        return;
    textLabel->ensurePolished();
    // Width is the text's advance plus 80 and height is 40: text 100 px wide gives a 180 by 40
    // toast.
    const QSize size(QFontMetrics(textLabel->font()).horizontalAdvance(text) + 80, 40);
    resize(size);
    inner->resize(size);
    textLabel->resize(size);
}

QString Toast::text() const { return textLabel->text(); }

void Toast::setIcon(const QPixmap& icon)
{
    if (!iconLabel)
        return;
    iconLabel->setStyleSheet("background-color:transparent;");
    iconLabel->setPixmap(icon.scaled(iconLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void Toast::place()
{
    QWidget* main = shared().mainWindow.data();
    // Without a registered main window, the parent's top-level window is used; with neither, the
    // toast stays where it is.
    if (!main && parentWidget())
        main = parentWidget()->window();
    if (!main)
        return;
    const QPoint topLeft = main->mapToGlobal(QPoint(0, 0));
    // Centred on the window, then shifted 38 px right: an 800 by 600 window at (0, 0) and a 180 by
    // 40 toast give (400 - 90 + 38, 300 - 20) = (348, 280).
    const int x = topLeft.x() + main->width() / 2 - width() / 2 + 38;
    const int y = topLeft.y() + main->height() / 2 - height() / 2;
    setGeometry(x, y, width(), height());
}

void Toast::fade()
{
    auto* animation = new QPropertyAnimation(this, "windowOpacity");
    animation->setDuration(1000);
    animation->setKeyValueAt(0.0, 1);
    animation->setKeyValueAt(1.0, 0);
    connect(animation, &QPropertyAnimation::finished, this, &QWidget::close);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
