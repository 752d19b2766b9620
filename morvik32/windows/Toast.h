#pragma once
// A short-lived notice over the main window that fades out by itself. At
// most one exists; the same text again within 4567 ms is not shown twice.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPixmap;
class QWidget;

class Toast : public QDialog
{
    Q_OBJECT
public:
    // kind 0: icon toast (106 x 106); kind 1: text toast.
    static void showToast(QWidget* parent, int kind, const QString& text, int msec, QPixmap* icon);

    // The toast on screen, or null.
    static Toast* current();
    // Steady-clock milliseconds; tests put their own clock in (empty: the real one).
    static void setClock(std::function<qint64()> clock);

    Toast(QWidget* parent, int kind, int msec);
    ~Toast() override;

    void setText(const QString& text);
    QString text() const;
    QLabel* textLabel() const { return label; }
    QLabel* iconLabel() const { return icon; }
    QWidget* innerWidget() const { return inner; }

private:
    void place();
    void fade();

    int kind = 1;
    QWidget* inner = nullptr;
    QLabel* icon = nullptr;
    QLabel* label = nullptr;
    // The window it is centred on.
    QWidget* anchor = nullptr;
};
