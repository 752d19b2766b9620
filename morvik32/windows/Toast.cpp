#include "Toast.h"

#include "ULKMovableDialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <chrono>

namespace {

QPointer<Toast> shown;
QString lastText;
qint64 lastShownAt = 0;
bool anyShown = false;
std::function<qint64()> clockOverride;

qint64 nowMs()
{
    if (clockOverride)
        return clockOverride();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 kRepeatGapMs = 4567;

// The main window the toast follows: the nearest movable window above the
// parent, else the parent's own window.
QWidget* mainWindowOf(QWidget* parent)
{
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (qobject_cast<ULKMovableDialog*>(w))
            return w;
    }
    return parent ? parent->window() : nullptr;
}

} // namespace

Toast* Toast::current()
{
    return shown.data();
}

void Toast::setClock(std::function<qint64()> clock)
{
    clockOverride = std::move(clock);
}

void Toast::showToast(QWidget* parent, int kind, const QString& text, int msec, QPixmap* iconPixmap)
{
    const qint64 now = nowMs();
    if (anyShown && text == lastText && now - lastShownAt < kRepeatGapMs)
        return;
    delete shown.data();
    auto* toast = new Toast(parent, kind, msec);
    toast->setText(text);
    if (iconPixmap && toast->icon)
        toast->icon->setPixmap(*iconPixmap);
    shown = toast;
    toast->place();
    toast->show();
    lastText = text;
    lastShownAt = now;
    anyShown = true;
}

Toast::Toast(QWidget* parent, int kind, int msec) : QDialog(parent), kind(kind), anchor(mainWindowOf(parent))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);

    inner = new QWidget(this);
    inner->setStyleSheet("background-color:#80000000; border-radius:4px;");
    label = new QLabel(inner);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("QLabel {     background-color:transparent;     color:#fafafa;     text-align:center;     "
                         "border-radius:4px;     font:14px \"Microsoft YaHei\";}");
    label->setAlignment(Qt::AlignCenter);
    if (kind == 0) {
        resize(106, 106);
        inner->setGeometry(0, 0, 106, 106);
        icon = new QLabel(inner);
        icon->setGeometry(31, 20, 44, 44);
        icon->setStyleSheet("background-color:transparent; border-image:url(:/mw/images/mw/toast.png);");
        label->setGeometry(0, 73, 106, 14);
    }

    QTimer::singleShot(msec, this, &Toast::fade);
    if (auto* main = qobject_cast<ULKMovableDialog*>(anchor))
        connect(main, &ULKMovableDialog::signalMainWindowMove, this, &Toast::place);
}

Toast::~Toast()
{
    if (shown == this)
        shown = nullptr;
}

void Toast::setText(const QString& text)
{
    label->setText(text);
    if (kind != 1)
        return;
    label->ensurePolished();
    const QSize size(label->fontMetrics().horizontalAdvance(text) + 80, 40);
    resize(size);
    inner->setGeometry(QRect(QPoint(0, 0), size));
    label->setGeometry(QRect(QPoint(0, 0), size));
}

QString Toast::text() const
{
    return label->text();
}

void Toast::place()
{
    if (!anchor)
        return;
    const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
    const int x = topLeft.x() + anchor->width() / 2 - width() / 2 + 38;
    const int y = topLeft.y() + anchor->height() / 2 - height() / 2;
    setGeometry(x, y, width(), height());
}

void Toast::fade()
{
    auto* animation = new QPropertyAnimation(this, "windowOpacity");
    animation->setDuration(1000);
    animation->setKeyValueAt(0.0, 1);
    animation->setKeyValueAt(1.0, 0);
    connect(animation, &QPropertyAnimation::finished, this, &Toast::close);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
