/*
 * Runs a 30-step countdown widget on three timers. tickTimer steps the digit picture once per
 * secondMs, ringTimer redraws a conical-gradient ring ten times as often, and a separate single
 * shot emits signal_countdown_over after 30 steps. The ring shrinks by 1.3 degrees per redraw from
 * 358.8, so it reaches 0 after 276 redraws, about 27.6 steps. stop() halts the timers and shows
 * the result picture, while closeCountdown() halts them and closes the widget, which deletes it.
 */
#include "CountDownWgt.h"

#include <QConicalGradient>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>

CountDownWgt::CountDownWgt(QWidget* parent, int secondMs) : QWidget(parent)
{
    spareTimer = new QTimer(this);
    tickTimer = new QTimer(this);
    ringTimer = new QTimer(this);
    // drawRing and ringStartColour read remaining to pick colours: above 10 the ring runs orange
    // to yellow, at 10 or below it is red.
    remaining = 30;
    ringAngle = 358.8;

    resize(38, 38);
    setObjectName("mainWgt");
    setWindowFlags(Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);

    ringLabel = new QLabel(this);
    ringLabel->setGeometry(0, 0, 38, 38);
    ringLabel->setStyleSheet("background:transparent;border-image:url(:/countdown/images/countdown/background.png)");

    digitLabel = new QLabel(this);
    digitLabel->setGeometry(0, 0, 38, 38);
    digitLabel->setAlignment(Qt::AlignCenter);
    digitLabel->setStyleSheet("background:transparent;color:#fefefe;");
    showDigit(remaining);
    // A sweep of -360 draws the whole ring at the start.
    drawRing(-360);
    // The digit starts at 76x76 centred on the label, shrinks to 38x38 at 0.6, bounces to 50x50 at
    // 0.8 and settles at 38x38, all within 900 ms.
    pulse = new QPropertyAnimation(digitLabel, "geometry", this);
    pulse->setDuration(900);
    pulse->setKeyValueAt(0.0, QRect(-19, -19, 76, 76));
    pulse->setKeyValueAt(0.6, QRect(0, 0, 38, 38));
    pulse->setKeyValueAt(0.8, QRect(-6, -6, 50, 50));
    pulse->setKeyValueAt(1.0, QRect(0, 0, 38, 38));

    connect(tickTimer, &QTimer::timeout, this, &CountDownWgt::onTick);
    connect(ringTimer, &QTimer::timeout, this, &CountDownWgt::onRingTick);
    // The widget is the timer's context: once it is gone the shot is too.
    QTimer::singleShot(remaining * secondMs, this, [this] { emit signal_countdown_over(); });
    tickTimer->start(secondMs);
    // With secondMs at 1000 the ring ticks every 100 ms; std::max keeps the interval at least 1 ms
    // when secondMs is below 10.
    ringTimer->start(std::max(1, secondMs / 10));
}

CountDownWgt::~CountDownWgt()
{
    qDebug() << "Countdown Widget Destroyed.";
}

void CountDownWgt::showDigit(int n)
{
    digitLabel->setStyleSheet("background:transparent;border-image:url(:/countdown/images/countdown/" +
                              QString::number(n) + ".png)");
}

QString CountDownWgt::digitStyle() const { return digitLabel->styleSheet(); }

bool CountDownWgt::running() const { return tickTimer->isActive() || ringTimer->isActive(); }

QColor CountDownWgt::ringStartColour() const
{
    return remaining > 10 ? QColor(216, 144, 0, 255) : QColor(239, 49, 58, 255);
}

void CountDownWgt::onTick()
{
    // A tick after remaining reaches 0 ends the countdown, so the result picture appears one step
    // after the digit 0.
    if (remaining < 1) {
        stop();
        return;
    }
    // The digit shown is the value remaining takes next, so the first tick shows 29 and the
    // thirtieth shows 0.
    showDigit(remaining - 1);
    --remaining;
    // Pulses on each step from 5 down to 0.
    if (remaining <= 5)
        pulse->start();
}

void CountDownWgt::onRingTick()
{
    drawRing(static_cast<int>(ringAngle));
    ringAngle -= 1.3;
    // Clamped at 0 so that later redraws keep an empty ring instead of passing a negative sweep.
    if (ringAngle < 0.0)
        ringAngle = 0.0;
}

void CountDownWgt::drawRing(int sweep)
{
    QPixmap pixmap(size());
    pixmap.fill(Qt::transparent);
    ringLabel->setPixmap(pixmap);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The gradient starts at 90 degrees, the top of the ring, where the arc starting at -270 also
    // begins.
    QConicalGradient gradient(0, 0, 90);
    if (remaining > 10) {
        gradient.setColorAt(0.0, QColor(216, 144, 0, 255));
        gradient.setColorAt(1.0, Qt::yellow);
    } else {
        gradient.setColorAt(0.0, QColor(239, 49, 58, 255));
        gradient.setColorAt(0.4, QColor(251, 106, 67, 255));
    }
    painter.setBrush(gradient);
    painter.translate(ringLabel->width() / 2, ringLabel->height() / 2);
    const QRectF outer(-19, -19, 38, 38);
    QPainterPath arc;
    // The path starts at the centre, so arcTo makes a pie slice. Subtracting the circle inset by 2
    // pixels leaves a 2-pixel band.
    arc.arcTo(outer, -270, sweep);
    QPainterPath inner;
    inner.addEllipse(outer.adjusted(2, 2, -2, -2));
    painter.drawPath(arc.subtracted(inner));
    painter.end();
    ringLabel->setPixmap(pixmap);
}

void CountDownWgt::stop()
{
    if (tickTimer->isActive())
        tickTimer->stop();
    if (ringTimer->isActive())
        ringTimer->stop();
    if (spareTimer->isActive())
        spareTimer->stop();
    // A zero sweep leaves an empty slice, which clears the ring.
    drawRing(0);
    digitLabel->setStyleSheet("background:transparent;border-image:url(:/countdown/images/countdown/result.png)");
}

void CountDownWgt::closeCountdown()
{
    if (tickTimer->isActive())
        tickTimer->stop();
    if (ringTimer->isActive())
        ringTimer->stop();
    if (spareTimer->isActive())
        spareTimer->stop();
    close();
}
