#pragma once
// The outcome of a claw game over the main window: for the player, modal
// for 8 seconds with the time used, the award, share and play again; for
// onlookers of the room, a small success or failure picture for 2 seconds.
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;

class GameResultDlg : public QDialog
{
    Q_OBJECT
public:
    explicit GameResultDlg(QWidget* parent);
    ~GameResultDlg() override;

    void setRoomId(int id) { roomId = id; }
    void showPlayerResult(bool success, int timeCost, int awardFishball, QString orderId);
    void showOnlookerResult(bool result, int uid);

    // Test seam: the length of one of the dialog's seconds (1000).
    void setTickInterval(int ms) { tickMs = ms; }

    // For tests and the main window.
    int room() const { return roomId; }
    int secondsRemaining() const { return secondsLeft; }
    QString lastOrderId() const { return orderId; }
    bool isCurrentOperatorSet() const { return isCurrentOperator; }
    QPushButton* againButton() const { return againplay; }
    QPushButton* shareButton() const { return shareBtn; }
    QPushButton* closeButton() const { return closeBtn; }
    QLabel* timeLabel() const { return spendtime; }
    QLabel* awardLabel() const { return fishballvalue; }
    QWidget* panel() const { return widget; }
    QLabel* clawIcon() const { return claw_icon; }

signals:
    void signals_sharebtnclicked(bool bresult, QString orderId);
    void signals_gameresultprocess();
    // The main window's coin refresh and recharge prompt.
    void signal_requestRich();
    void signal_rechargePrompt(bool keepPlace);

public slots:
    void on_shareBtn_clicked();
    void on_againplay_clicked();
    void positionChange();
    void slot_setcuroperator(bool current);

private:
    void setKind(int kind);
    void setModality(Qt::WindowModality modality);
    void layout(bool playerView);
    void onTick();
    void closeAndRelease();
    void onAgainReply(int code);

    QWidget* widget = nullptr;
    QLabel* award_label = nullptr;
    QPushButton* shareBtn = nullptr;
    QPushButton* againplay = nullptr;
    QLabel* fishballvalue = nullptr;
    QLabel* claw_icon = nullptr;
    QLabel* claw_label = nullptr;
    QLabel* label = nullptr;
    QLabel* spendtime = nullptr;
    QLabel* fishballimg = nullptr;
    QPushButton* closeBtn = nullptr;

    QPointer<QTimer> timer;
    int secondsLeft = 8;
    bool isCurrentOperator = false;
    bool showingPlayer = false; // the player's own result is up
    int roomId = 0;
    QWidget* mainWindow = nullptr;
    bool result = false;
    QString orderId;
    int tickMs = 1000;
};
