#pragma once
// A short-lived, semi-transparent notice over the main window. At most one
// exists at a time; made only through showToast. GUI thread only.
#include <QDialog>
#include <QPointer>

#include <chrono>
#include <functional>

class QLabel;
class QWidget;

class Toast : public QDialog
{
    Q_OBJECT
public:
    // kind 0: icon and text, 1: text only; msec until the fade starts.
    static void showToast(QWidget* parent, int kind, const QString& text, int msec, QPixmap* icon = nullptr);
    // Whether showToast would drop this text now: the same notice was shown
    // less than 4567 ms ago.
    static bool repeatsLast(const QString& text);

    // The window toasts are centred on (the main window sets itself).
    static void setMainWindow(QWidget* window);
    // The toast shown now, or null.
    static Toast* current();
    // Test seam: the clock of the repeat rule; null restores the steady clock.
    static void setClock(std::function<std::chrono::steady_clock::time_point()> clock);
    static void forgetLast();

    Toast(QWidget* parent, int kind, int msec);
    ~Toast() override;

    void setText(const QString& text);
    QString text() const;
    void setIcon(const QPixmap& icon);

public slots:
    void place();

private:
    void fade();

    int kind;
    QWidget* inner = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* textLabel = nullptr;
};
