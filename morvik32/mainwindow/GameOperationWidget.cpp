/*
 * Builds the play pad and turns its buttons and the key filter's signals into game-control
 * requests. A button press sends a tap at once; a 10 ms timer promotes a press held more than 234
 * ms to a hold start, and releasing a held button sends a hold end. Each tap and hold takes its
 * direction from a main or side table chosen by the current camera, and reaches a handler that
 * calls the Steering function, logs and plays a sound. The game's begun and ended signals start
 * and stop the timer and set the enabled flag that gates presses and the grab.
 */
#include "GameOperationWidget.h"

#include "EventFilter.h"
#include "GameSound.h"
#include "api/game/game.h"

#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using web::korrin::api::qt::game;

namespace {

QPushButton* padButton(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The button's three pictures, normal, pressed and disabled.
QString padStyle(const QString& name)
{
    // For the button named claw this yields game_claw_normal.png, game_claw_press.png and
    // game_claw_disable.png under the gameBar resource folder.
    const QString base = QStringLiteral(":/gameBar/images/gameBar/game_") + name;
    return QString("QPushButton{border-image:url(%1_normal.png);}"
                   "QPushButton:pressed{border-image:url(%1_press.png);}"
                   "QPushButton:disabled{border-image:url(%1_disable.png);}")
        .arg(base);
}

QLabel* hint(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setStyleSheet("background:transparent;font:12px \"微软雅黑\";color:#d9a941;");
    return l;
}

} // namespace

GameOperationWidget::GameOperationWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("operationPanel");
    resize(394, 124);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#operationPanel{background-color: rgba(254,240,152,255);}");
    // A cross of four buttons on the left, the claw on the right.
    up = padButton(this, "up", {66, 4, 40, 40});
    right = padButton(this, "right", {108, 42, 40, 40});
    down = padButton(this, "down", {66, 80, 40, 40});
    left = padButton(this, "left", {24, 42, 40, 40});
    claw = padButton(this, "claw", {292, 20, 84, 84});
    hintKeys = hint(this, QStringLiteral("通过键盘上下左右，或WASD即可控制"), {170, 28, 112, 40});
    hintKeys->setWordWrap(true);
    hintGrab = hint(this, QStringLiteral("Enter/回车下爪"), {170, 74, 112, 18});

    // Default routing to the game-control singleton; setSteering replaces the whole set at once.
    steer.click = [](int d) { game::instance()->operate_click(d); };
    steer.pressBegin = [](int d) { game::instance()->operate_press_begin(d); };
    steer.pressEnd = [] { game::instance()->operate_press_end(); };
    steer.grab = [] { game::instance()->play_end(nullptr, false); };

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &GameOperationWidget::holdCheck);
    // Pressed and released are used rather than clicked, so the time between them can be measured
    // for the hold rule.
    for (QPushButton* b : {up, right, down, left}) {
        connect(b, &QPushButton::pressed, this, [this, b] { onPressed(b); });
        connect(b, &QPushButton::released, this, [this, b] { onReleased(b); });
    }
    connect(claw, &QPushButton::clicked, this, &GameOperationWidget::grab);

    auto on = [this](void (GameOperationWidget::*handler)()) { return [this, handler] { (this->*handler)(); }; };
    // Each entry is side hold, side tap, main hold, main tap: on the side camera the up button
    // steers left, right steers up, down steers right and left steers down.
    buttons.insert(up, {on(&GameOperationWidget::pressLeftBegin), on(&GameOperationWidget::clickLeft),
                        on(&GameOperationWidget::pressUpBegin), on(&GameOperationWidget::clickUp), 0, 0});
    buttons.insert(right, {on(&GameOperationWidget::pressUpBegin), on(&GameOperationWidget::clickUp),
                           on(&GameOperationWidget::pressRightBegin), on(&GameOperationWidget::clickRight), 0, 0});
    buttons.insert(down, {on(&GameOperationWidget::pressRightBegin), on(&GameOperationWidget::clickRight),
                          on(&GameOperationWidget::pressDownBegin), on(&GameOperationWidget::clickDown), 0, 0});
    buttons.insert(left, {on(&GameOperationWidget::pressDownBegin), on(&GameOperationWidget::clickDown),
                          on(&GameOperationWidget::pressLeftBegin), on(&GameOperationWidget::clickLeft), 0, 0});

    // The game's begun and ended signals switch the hold timer and the enabled flag.
    connect(game::instance(), &game::signal_game_begun, this, &GameOperationWidget::startTimer);
    connect(game::instance(), &game::signal_game_ended, this, &GameOperationWidget::stopTimer);
    setButtonsEnabled(false);
}

GameOperationWidget::~GameOperationWidget() = default;

void GameOperationWidget::showEvent(QShowEvent* event)
{
    // Hidden until a game starts, the pad would otherwise have its fifteen
    // pictures read when the main window shows (a style sheet loads them as
    // the widget is polished, shown or not).
    if (!styled) {
        styled = true;
        for (QPushButton* b : {up, right, down, left, claw})
            b->setStyleSheet(padStyle(b->objectName()));
    }
    QWidget::showEvent(event);
}

qint64 GameOperationWidget::now() const
{
    return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch();
}

void GameOperationWidget::startTimer()
{
    // A second begun signal while running is ignored, so presses are not cleared mid-game.
    if (enabled)
        return;
    // A button still held when the last game ended must not start a hold
    // of its own in this one.
    clearPresses();
    enabled = true;
    timer->start(10);
}

void GameOperationWidget::stopTimer()
{
    if (!enabled)
        return;
    enabled = false;
    timer->stop();
    clearPresses();
}

void GameOperationWidget::clearPresses()
{
    for (PadAction& a : buttons) {
        a.pressed = 0;
        a.holding = 0;
    }
}

void GameOperationWidget::setButtonsEnabled(bool on)
{
    for (QPushButton* b : {up, right, down, left, claw})
        b->setEnabled(on);
}

void GameOperationWidget::onPressed(QPushButton* button)
{
    // Outside a game the press is not recorded, so its later release finds holding at 0 and sends
    // nothing.
    if (!enabled)
        return;
    PadAction& a = buttons[button];
    a.pressed = now();
    // The camera is read at press time: the tap goes in the direction the current camera's table
    // gives.
    const auto& tap = mainCamera ? a.mainTap : a.sideTap;
    tap();
}

void GameOperationWidget::onReleased(QPushButton* button)
{
    if (!enabled)
        return;
    PadAction& a = buttons[button];
    // Only a press that became a hold sends a hold end; a short tap's release just clears the
    // press time.
    if (a.holding == 1) {
        a.holding = 0;
        pressEnd();
    }
    a.pressed = 0;
}

void GameOperationWidget::holdCheck()
{
    for (auto it = buttons.begin(); it != buttons.end(); ++it) {
        PadAction& a = it.value();
        if (a.pressed == 0)
            continue;
        // Example: pressed at 1000 ms, the check at 1230 sees 230 and waits, the one at 1240 sees
        // 240 and starts the hold, so a hold begins between 235 and about 245 ms after the press.
        const qint64 elapsed = now() - a.pressed;
        // A negative span means the clock moved back; the press keeps waiting instead of firing.
        if (elapsed < 0 || elapsed <= 234)
            continue;
        // holding makes the hold start fire once per press, though the check keeps seeing the
        // button every 10 ms.
        if (a.holding == 0) {
            a.holding = 1;
            const auto& hold = mainCamera ? a.mainHold : a.sideHold;
            hold();
        }
    }
}

void GameOperationWidget::hookKeys(bool main)
{
    // The camera is kept even without a key filter, since the pad buttons read it too.
    mainCamera = main;
    if (!keyFilter)
        return;
    // Dropping the old direction links first makes a camera switch replace them rather than stack
    // a second set.
    for (const auto& link : directionLinks)
        disconnect(link);
    directionLinks.clear();
    using F = EventFilter;
    using P = GameOperationWidget;
    struct Row
    {
        void (F::*tap)();
        void (F::*hold)();
        void (P::*mainClick)();
        void (P::*mainPress)();
        void (P::*sideClick)();
        void (P::*sidePress)();
    };
    const Row rows[] = {
        {&F::keyUpClicked, &F::KeyUpPressed, &P::clickUp, &P::pressUpBegin, &P::clickLeft, &P::pressLeftBegin},
        {&F::keyRightClicked, &F::keyRightPressed, &P::clickRight, &P::pressRightBegin, &P::clickUp,
         &P::pressUpBegin},
        {&F::keyDownClicked, &F::keyDownPressed, &P::clickDown, &P::pressDownBegin, &P::clickRight,
         &P::pressRightBegin},
        {&F::keyLeftClicked, &F::keyLeftPressed, &P::clickLeft, &P::pressLeftBegin, &P::clickDown,
         &P::pressDownBegin},
    };
    for (const Row& r : rows) {
        // Example: on the side camera the up key's tap reaches clickLeft and its hold
        // pressLeftBegin, matching the pad's side table.
        directionLinks << connect(keyFilter, r.tap, this, main ? r.mainClick : r.sideClick);
        directionLinks << connect(keyFilter, r.hold, this, main ? r.mainPress : r.sidePress);
    }
    // Release and Enter do not depend on the camera, so they are linked once and kept across later
    // calls.
    if (commonLinks.isEmpty()) {
        commonLinks << connect(keyFilter, &F::keyReleased, this, &P::pressEnd);
        commonLinks << connect(keyFilter, &F::KeyEnterClicked, this, &P::grab);
    }
}

void GameOperationWidget::hookMainCamera() { hookKeys(true); }
void GameOperationWidget::hookSideCamera() { hookKeys(false); }

// The request goes out before the log line and the effect: the claw is what
// the player waits for.
void GameOperationWidget::clickUp()
{
    steer.click(game::up);
    qDebug() << "click_up";
    sound::playOperation();
}

void GameOperationWidget::clickDown()
{
    steer.click(game::down);
    qDebug() << "GAME click_down";
    sound::playOperation();
}

void GameOperationWidget::clickLeft()
{
    steer.click(game::left);
    qDebug() << "GAME click_left";
    sound::playOperation();
}

void GameOperationWidget::clickRight()
{
    steer.click(game::right);
    qDebug() << "GAME click_right";
    sound::playOperation();
}

void GameOperationWidget::pressUpBegin()
{
    steer.pressBegin(game::up);
    qDebug() << "GAME press_up_begin";
    sound::playOperation();
}

void GameOperationWidget::pressDownBegin()
{
    steer.pressBegin(game::down);
    qDebug() << "GAME press_down_begin";
    sound::playOperation();
}

void GameOperationWidget::pressLeftBegin()
{
    steer.pressBegin(game::left);
    qDebug() << "GAME press_left_begin";
    sound::playOperation();
}

void GameOperationWidget::pressRightBegin()
{
    steer.pressBegin(game::right);
    qDebug() << "GAME press_right_begin";
    sound::playOperation();
}

void GameOperationWidget::pressEnd()
{
    steer.pressEnd();
    qDebug() << "GAME press_end";
}

void GameOperationWidget::grab()
{
    // Both the claw button and the key filter's Enter arrive here; outside a game nothing is sent.
    if (!enabled)
        return;
    steer.grab();
    qDebug() << "GAME play_end";
    sound::playOperation();
}
