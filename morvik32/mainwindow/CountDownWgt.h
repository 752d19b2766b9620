#pragma once
// The round 30-second countdown over the video while the user plays: a
// digit picture per second, a ring that drains, a pulse in the last five
// seconds, and signal_countdown_over when the time is up.
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QTimer;

class CountDownWgt : public QWidget
{
    Q_OBJECT
public:
    // Starts at once. secondMs is the length of one second (1000; tests
    // shorten it); the ring is redrawn ten times a second.
    explicit CountDownWgt(QWidget* parent, int secondMs = 1000);
    ~CountDownWgt() override;

    void stop();
    void closeCountdown();

    // For tests: the digit's style, seconds left and the ring's sweep.
    QString digitStyle() const;
    int secondsLeft() const { return remaining; }
    double sweep() const { return ringAngle; }
    QColor ringStartColour() const;
    bool running() const;

signals:
    void signal_countdown_over();

private slots:
    void onTick();
    void onRingTick();

private:
    void showDigit(int n);
    void drawRing(int sweep);

    QTimer* spareTimer = nullptr;
    QTimer* tickTimer = nullptr;
    QTimer* ringTimer = nullptr;
    QLabel* digitLabel = nullptr;
    QLabel* ringLabel = nullptr;
    QPropertyAnimation* pulse = nullptr;
    int remaining = 30;
    double ringAngle = 358.8;
};
