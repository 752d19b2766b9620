#include "EventFilter.h"

#include "ULKMainDialog.h"
#include "api/game/game.h"
#include "platform/keyboard.h"

#include <QDebug>
#include <QKeyEvent>
#include <QTimer>

using web::korrin::api::qt::game;
using steady = std::chrono::steady_clock;

EventFilter::EventFilter(ULKMainDialog* owner, QObject* parent) : QObject(parent), owner(owner)
{
    timer = new QTimer(this);
    // A held key then comes as presses only; the release/press pairs that
    // X11 sends otherwise are still told apart below.
    if (!platform::keyboard::detectable_autorepeat())
        qDebug() << "key filter: held keys arrive as release and press pairs";
    if (owner) {
        owner->setKeyFilter(this);
        owner->hookPadToKeys();
    }
    connect(timer, &QTimer::timeout, this, &EventFilter::holdCheck);
    connect(game::instance(), &game::signal_game_begun, this, &EventFilter::enable);
    connect(game::instance(), &game::signal_game_ended, this, &EventFilter::disable);

    auto signal = [this](void (EventFilter::*s)()) { return [this, s] { emit(this->*s)(); }; };
    const auto up = KeyAction{signal(&EventFilter::KeyUpPressed), 0, signal(&EventFilter::keyUpClicked), {}, 0};
    const auto down = KeyAction{signal(&EventFilter::keyDownPressed), 0, signal(&EventFilter::keyDownClicked), {}, 0};
    const auto left = KeyAction{signal(&EventFilter::keyLeftPressed), 0, signal(&EventFilter::keyLeftClicked), {}, 0};
    const auto right =
        KeyAction{signal(&EventFilter::keyRightPressed), 0, signal(&EventFilter::keyRightClicked), {}, 0};
    const auto grab = KeyAction{nullptr, 0, signal(&EventFilter::KeyEnterClicked), {}, 0};
    keys.insert(Qt::Key_Up, up);
    keys.insert(Qt::Key_W, up);
    keys.insert(Qt::Key_Down, down);
    keys.insert(Qt::Key_S, down);
    keys.insert(Qt::Key_Left, left);
    keys.insert(Qt::Key_A, left);
    keys.insert(Qt::Key_Right, right);
    keys.insert(Qt::Key_D, right);
    keys.insert(Qt::Key_Enter, grab);
    keys.insert(Qt::Key_Return, grab);
    keys.insert(Qt::Key_Space, KeyAction{nullptr, 0,
                                         [this] {
                                             if (this->owner)
                                                 emit this->owner->signalChangeCamera();
                                         },
                                         {}, 0});
}

bool EventFilter::isDirection(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_W:
    case Qt::Key_Down:
    case Qt::Key_S:
    case Qt::Key_Left:
    case Qt::Key_A:
    case Qt::Key_Right:
    case Qt::Key_D:
        return true;
    default:
        return false;
    }
}

steady::time_point EventFilter::now() const { return clock_ ? clock_() : steady::now(); }

void EventFilter::forgetKeys()
{
    for (KeyAction& k : keys) {
        k.pressed = {};
        k.holding = 0;
        k.down = false;
        k.releasePending = false;
    }
}

void EventFilter::enable()
{
    if (enabled)
        return;
    // A key still down when the last game ended came up unseen; left
    // recorded, it would start a hold of its own in this game.
    forgetKeys();
    enabled = true;
    timer->start(10);
}

void EventFilter::releaseAll()
{
    bool wasHolding = false;
    for (KeyAction& k : keys)
        wasHolding = wasHolding || k.holding == 1;
    forgetKeys();
    if (wasHolding)
        emit keyReleased();
}

void EventFilter::disable()
{
    if (!enabled)
        return;
    enabled = false;
    timer->stop();
    // Whatever ended the game, nothing of its keys carries into the next.
    forgetKeys();
}

void EventFilter::onPress(int key, KeyAction& k, unsigned long stamp)
{
    if (k.releasePending) {
        k.releasePending = false;
        // X11's auto-repeat: a release and a press at the same moment (a
        // stamp of 0 is an event without a time: not one of those).
        if (stamp != 0 && k.releaseStamp != 0 && stamp >= k.releaseStamp && stamp - k.releaseStamp <= kRepeatPairMs)
            return;
        finishRelease(k);
    } else if (k.down) {
        return; // a press of a key already down repeats it
    }
    k.down = true;
    if (isDirection(key))
        k.pressed = now();
    if (k.tap)
        k.tap();
}

void EventFilter::onRelease(KeyAction& k, unsigned long stamp)
{
    if (!k.down || k.releasePending)
        return;
    k.releasePending = true;
    k.releaseStamp = stamp;
    k.releaseSeen = now();
}

void EventFilter::finishRelease(KeyAction& k)
{
    k.releasePending = false;
    k.down = false;
    if (k.holding == 1) {
        k.holding = 0;
        emit keyReleased();
    }
    k.pressed = {};
}

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (!enabled)
        return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* e = static_cast<QKeyEvent*>(event);
        auto it = keys.find(e->key());
        if (it != keys.end() && !e->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress)
                onPress(it.key(), *it, e->timestamp());
            else
                onRelease(*it, e->timestamp());
        }
        return true; // while a game runs every key is the game's
    }
    // Releases made while another program has the keyboard never reach us:
    // end the hold now rather than steer until the game is over.
    if (event->type() == QEvent::ApplicationDeactivate)
        releaseAll();
    return false;
}

void EventFilter::settleReleases()
{
    for (KeyAction& k : keys)
        if (k.releasePending)
            finishRelease(k);
}

void EventFilter::holdCheck()
{
    const steady::time_point t = now();
    for (KeyAction& k : keys)
        if (k.releasePending && t - k.releaseSeen >= std::chrono::milliseconds(kReleaseGraceMs))
            finishRelease(k);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (!isDirection(it.key()) || it->pressed == steady::time_point{} || it->releasePending)
            continue;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - it->pressed).count();
        if (elapsed < 0 || elapsed <= 234)
            continue;
        if (it->holding == 0) {
            it->holding = 1;
            if (it->hold)
                it->hold();
        }
    }
}
