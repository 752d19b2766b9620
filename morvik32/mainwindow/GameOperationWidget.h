#pragma once
// The control pad under the video while the user plays: four direction
// buttons and the claw. It is also where the keyboard filter's signals
// meet the game-control requests, through one direction mapping that
// follows the camera shown (the side camera sees the machine turned by
// 90 degrees).
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QWidget>

#include <functional>

class EventFilter;
class QLabel;
class QPushButton;
class QTimer;

class GameOperationWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GameOperationWidget(QWidget* parent = nullptr);
    ~GameOperationWidget() override;

    // Where the pad's requests go; by default the game-control object.
    struct Steering
    {
        std::function<void(int direction)> click;
        std::function<void(int direction)> pressBegin;
        std::function<void()> pressEnd;
        std::function<void()> grab;
    };
    void setSteering(Steering steering) { steer = std::move(steering); }
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    void setKeyFilter(EventFilter* filter) { keyFilter = filter; }
    void setButtonsEnabled(bool enabled);
    void hookMainCamera();
    void hookSideCamera();

    bool isMainCamera() const { return mainCamera; }
    bool isRunning() const { return enabled; }
    void holdCheck();

    QPushButton* upButton() const { return up; }
    QPushButton* rightButton() const { return right; }
    QPushButton* downButton() const { return down; }
    QPushButton* leftButton() const { return left; }
    QPushButton* clawButton() const { return claw; }

public slots:
    void startTimer();
    void stopTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct PadAction
    {
        std::function<void()> sideHold;
        std::function<void()> sideTap;
        std::function<void()> mainHold;
        std::function<void()> mainTap;
        qint64 pressed = 0;
        int holding = 0;
    };

    void clearPresses();
    void onPressed(QPushButton* button);
    void onReleased(QPushButton* button);
    qint64 now() const;

    // The game-control handlers.
    void clickUp();
    void clickDown();
    void clickLeft();
    void clickRight();
    void pressUpBegin();
    void pressDownBegin();
    void pressLeftBegin();
    void pressRightBegin();
    void pressEnd();
    void grab();

    void hookKeys(bool main);

    QPushButton* up = nullptr;
    QPushButton* right = nullptr;
    QPushButton* down = nullptr;
    QPushButton* left = nullptr;
    QPushButton* claw = nullptr;
    QLabel* hintKeys = nullptr;
    QLabel* hintGrab = nullptr;
    bool enabled = false;
    bool mainCamera = true;
    QTimer* timer = nullptr;
    QMap<QPushButton*, PadAction> buttons;
    EventFilter* keyFilter = nullptr;
    bool styled = false;
    QList<QMetaObject::Connection> directionLinks;
    QList<QMetaObject::Connection> commonLinks;
    Steering steer;
    std::function<qint64()> clock_;
};
