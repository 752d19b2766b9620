#pragma once
// Keyboard steering: installed on the whole application, it turns key
// presses and releases into taps, hold starts, hold ends, the grab and the
// camera switch while a game runs, and swallows every key press and
// release meanwhile. Outside a game keys pass untouched.
#include <QMap>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;
class ULKMainDialog;

class EventFilter : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // owner may be null (tests): Space then does nothing.
    EventFilter(ULKMainDialog* owner, QObject* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

    bool isEnabled() const { return enabled; }
    // A release followed this soon (by the events' own time stamps) by a
    // press of the same key is one auto-repeat, not a new tap; a release
    // waits this long (ours) for such a press before it counts.
    static constexpr unsigned long kRepeatPairMs = 5;
    static constexpr int kReleaseGraceMs = 30;
    // Test seams: the clock of the hold rule, and one run of the 10 ms check
    // (which also settles the releases whose wait is over).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void holdCheck();
    // Settles every release still waiting for a repeat's press at once.
    void settleReleases();
    QTimer* holdTimer() const { return timer; }

public slots:
    void enable();
    void disable();

signals:
    void keyUpClicked();
    void keyDownClicked();
    void keyLeftClicked();
    void keyRightClicked();
    void KeyUpPressed();
    void keyDownPressed();
    void keyLeftPressed();
    void keyRightPressed();
    void keyReleased();
    void KeyEnterClicked();
    void keySpaceClicked();

private:
    struct KeyAction
    {
        std::function<void()> hold;
        int spare = 0;
        std::function<void()> tap;
        std::chrono::steady_clock::time_point pressed{}; // zero: not pressed
        int holding = 0;
        bool down = false;           // a press seen and no release settled yet
        bool releasePending = false; // a release waiting for a repeat's press
        unsigned long releaseStamp = 0;
        std::chrono::steady_clock::time_point releaseSeen{};
    };

    static bool isDirection(int key);
    void onPress(int key, KeyAction& k, unsigned long stamp);
    void onRelease(KeyAction& k, unsigned long stamp);
    void finishRelease(KeyAction& k);
    void forgetKeys();
    void releaseAll();
    std::chrono::steady_clock::time_point now() const;

    ULKMainDialog* owner = nullptr;
    QTimer* timer = nullptr;
    bool enabled = false;
    QMap<int, KeyAction> keys;
    Clock clock_;
};
