/*
 * Shows a claw game's result over the main window. setKind picks the view: kinds 0 and 1 are the
 * player's success or failure with time, award and buttons, 2 and 3 an onlooker's picture only,
 * and layout() restarts a countdown of 8 or 2 steps. Each timer tick lowers secondsLeft and
 * relabels play again; past zero the dialog closes and signals_gameresultprocess is emitted, as it
 * also is from the close and share buttons, which release the machine too. The player's view runs
 * modal in exec(), while showingPlayer keeps onlooker results out.
 */
#include "GameResultDlg.h"

#include "GameSound.h"
#include "api/current_user.h"
#include "api/game/game.h"
#include "windows/Toast.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

using web::korrin::api::qt::game;

namespace {

const char* const kStyleL = "background-color:transparent;font: 14px \"微软雅黑\";color:#572b10;";
// Text over the buttons drawn in the picture: without border:none the
// desktop's widget style still paints its own button panel.
const char* const kStyleB =
    "QPushButton{background-color:transparent;border:none;font: 16px \"微软雅黑\";color:#444444;}\n";

QLabel* formLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setStyleSheet(kStyleL);
    return l;
}

QPushButton* formButton(QWidget* parent, const char* name, const QRect& geometry, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(kStyleB);
    return b;
}

} // namespace

GameResultDlg::GameResultDlg(QWidget* parent) : QDialog(parent)
{
    timer = new QTimer(this);
    secondsLeft = 8;
    // The parent doubles as the main window used for placement and for the minimized checks.
    mainWindow = parent;
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    setObjectName("GameResultDlg");
    resize(391, 346);
    setStyleSheet("background:transparent;");
    setWindowTitle("Form");
    widget = new QWidget(this);
    widget->setObjectName("widget");
    widget->setGeometry(0, 30, 350, 306);
    award_label = formLabel(widget, "award_label", {127, 201, 16, 20}, QStringLiteral("秒"));
    shareBtn = formButton(widget, "shareBtn", {25, 233, 140, 60}, QStringLiteral("分享得鱼丸"));
    againplay = formButton(widget, "againplay", {172, 233, 156, 60}, QStringLiteral("再来一局 (5)"));
    fishballvalue = formLabel(widget, "fishballvalue", {149, 202, 105, 20});
    claw_icon = new QLabel(widget);
    claw_icon->setObjectName("claw_icon");
    claw_icon->setGeometry(120, 70, 121, 121);
    claw_label = new QLabel(widget);
    claw_label->setObjectName("claw_label");
    claw_label->setGeometry(96, 40, 158, 22);
    label = formLabel(widget, "label", {85, 201, 27, 20}, QStringLiteral("用时"));
    spendtime = formLabel(widget, "spendtime", {112, 201, 15, 20}, QStringLiteral("0"));
    fishballimg = new QLabel(widget);
    fishballimg->setObjectName("fishballimg");
    fishballimg->setGeometry(256, 204, 17, 17);
    fishballimg->setStyleSheet(
        "background-color:transparent;\nborder-image:url(:/gameBar/images/gameBar/fishball.png);");
    // The close button belongs to the dialog, not the panel, so hiding the panel leaves its
    // visibility to layout().
    closeBtn = new QPushButton(this);
    closeBtn->setObjectName("close");
    closeBtn->setGeometry(317, 24, 42, 42);
    closeBtn->setFocusPolicy(Qt::NoFocus);
    closeBtn->setStyleSheet(
        "background-color:transparent;\nborder-image:url(:/usercard/images/usercard/close.png);");
    connect(shareBtn, &QPushButton::clicked, this, &GameResultDlg::on_shareBtn_clicked);
    connect(againplay, &QPushButton::clicked, this, &GameResultDlg::on_againplay_clicked);

    setAttribute(Qt::WA_TranslucentBackground);
    connect(closeBtn, &QPushButton::clicked, this, &GameResultDlg::closeAndRelease);
    // The panel spans x 0 to 350 and y 30 to 336, overlapping the close button at (317, 24), so
    // raising keeps the button on top.
    closeBtn->raise();
    connect(timer, &QTimer::timeout, this, &GameResultDlg::onTick);
}

GameResultDlg::~GameResultDlg() = default;

void GameResultDlg::layout(bool playerView)
{
    if (timer->isActive())
        timer->stop();
    // Restarts rather than stacks: a result shown while the last one counts down gets a fresh
    // countdown.
    timer->start(tickMs);
    widget->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{closeBtn, fishballvalue, shareBtn, againplay, spendtime,
                                                      fishballimg})
        w->setVisible(playerView);
    claw_icon->setVisible(!playerView);
    claw_label->setVisible(!playerView);
    // Ticks until closing are one more than this: 8 gives labels 7 down to 0 and closes on the
    // ninth tick, 9000 ms at the default interval; 2 closes on the third.
    secondsLeft = playerView ? 8 : 2;
}

void GameResultDlg::setKind(int kind)
{
    // Fixed offset from the main window: a main window at (100, 50) puts the dialog at (546, 271).
    if (mainWindow)
        setGeometry(mainWindow->geometry().x() + 446, mainWindow->geometry().y() + 221, 391, 346);
    againplay->setText(QStringLiteral("再来一局 (8)"));
    const QString pictures = QStringLiteral(":/gameBar/images/gameBar/");
    switch (kind) {
    case 0:
        layout(true);
        widget->setStyleSheet("#widget{background:transparent;\nborder-image:url(" + pictures +
                              "claw_success.png);}");
        shareBtn->setText(QStringLiteral("分享得鱼丸"));
        break;
    case 1:
        layout(true);
        widget->setStyleSheet("#widget{background:transparent;\nborder-image:url(" + pictures + "claw_fail.png);}");
        shareBtn->setText(QStringLiteral("分享求助"));
        break;
    case 2:
    case 3: {
        layout(false);
        widget->setStyleSheet("#widget{background:transparent;\n");
        const QString which = kind == 2 ? "claw_success" : "claw_fail";
        claw_icon->setStyleSheet("background-color:transparent;\nborder-image:url(" + pictures + which +
                                 "_icon.png);");
        claw_label->setStyleSheet("background-color:transparent;\nborder-image:url(" + pictures + which +
                                  "_label.png);");
        break;
    }
    default:
        break;
    }
    widget->show();
}

void GameResultDlg::showPlayerResult(bool success, int timeCost, int awardFishball, QString order)
{
    // The order id is kept even when the window is minimized and nothing is shown.
    orderId = order;
    if (mainWindow && mainWindow->isMinimized())
        return;
    // Negative values show as 0: a time cost of -3 is printed as 0.
    spendtime->setText(QString::number(std::max(timeCost, 0)));
    spendtime->setAlignment(Qt::AlignCenter);
    fishballvalue->setText(QStringLiteral("获得奖励") + QString::number(std::max(awardFishball, 0)));
    fishballvalue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    result = success;
    for (QWidget* w : std::initializer_list<QWidget*>{label, spendtime, award_label, fishballvalue})
        w->show();
    claw_label->hide();
    claw_icon->hide();
    setKind(success ? 0 : 1);
    if (success)
        sound::playSucceeded();
    else
        sound::playFailed();
    // If an onlooker result is still up, setModality hides it first, and show() brings it back as
    // the player's modal view.
    setModality(Qt::ApplicationModal);
    showingPlayer = true;
    show();
    // Above the windows that float over the video (comments, countdown),
    // also where no window manager stacks a new dialog on top.
    raise();
    // Blocks until the dialog is hidden, by the countdown, a button or close; only then do later
    // onlooker results get through.
    exec();
    showingPlayer = false;
    setModality(Qt::NonModal);
}

// Qt keeps a shown dialog registered as modal when its modality changes
// while it is visible: the whole client would refuse input. So the
// modality only changes while hidden.
void GameResultDlg::setModality(Qt::WindowModality modality)
{
    if (windowModality() == modality)
        return;
    if (isVisible())
        hide();
    setWindowModality(modality);
}

void GameResultDlg::showOnlookerResult(bool won, int uid)
{
    if (mainWindow && mainWindow->isMinimized())
        return;
    // A result for the signed-in user's own uid is not shown as an onlooker's.
    if (uid == web::korrin::api::current_user::get().uid)
        return;
    // The player's own result wins over anyone else's.
    if (showingPlayer)
        return;
    for (QWidget* w : std::initializer_list<QWidget*>{label, spendtime, award_label, fishballvalue, claw_label,
                                                      claw_icon})
        w->hide();
    setKind(won ? 2 : 3);
    setModality(Qt::NonModal);
    show();
    raise();
}

void GameResultDlg::onTick()
{
    // Closing hides the dialog, which also ends a running exec() in showPlayerResult.
    if (secondsLeft <= 0) {
        timer->stop();
        close();
        againplay->setText(QStringLiteral("再来一局 (8)"));
        emit signals_gameresultprocess();
        return;
    }
    --secondsLeft;
    againplay->setText(QStringLiteral("再来一局 (%1)").arg(secondsLeft));
}

void GameResultDlg::closeAndRelease()
{
    // The machine is released before the dialog goes, then the countdown is stopped so it cannot
    // emit a second process signal later.
    game::instance()->release();
    close();
    if (timer->isActive())
        timer->stop();
    emit signals_gameresultprocess();
}

void GameResultDlg::on_shareBtn_clicked()
{
    game::instance()->release();
    if (timer->isActive())
        timer->stop();
    close();
    emit signals_gameresultprocess();
    // The process signal goes first, then the share request with the game's outcome and order id.
    emit signals_sharebtnclicked(result, orderId);
}

void GameResultDlg::on_againplay_clicked()
{
    if (timer->isActive())
        timer->stop();
    close();
    // The reply may come after the dialog is gone; the guarded pointer turns it into a no-op then.
    QPointer<GameResultDlg> self(this);
    game::instance()->play_begin(roomId, [self](unsigned long long, game::play_error e, void*) {
        if (self)
            self->onAgainReply(e);
    });
}

void GameResultDlg::onAgainReply(int code)
{
    switch (code) {
    case game::ok:
        sound::playPlay();
        Toast::showToast(this, 1, QStringLiteral("上机成功啦"), 3000, nullptr);
        // On success the main window is asked for its coin refresh.
        emit signal_requestRich();
        break;
    case game::machine_taken:
        Toast::showToast(this, 1, QStringLiteral("其他玩家已经抢先上机了哦"), 3000, nullptr);
        break;
    case game::not_enough_coins:
        // Lack of coins raises the main window's recharge prompt instead of a toast.
        emit signal_rechargePrompt(false);
        break;
    default:
        Toast::showToast(this, 1, QStringLiteral("发生错误请待会再试吧"), 3000, nullptr);
        break;
    }
}

void GameResultDlg::positionChange()
{
    if (!mainWindow)
        return;
    const QPoint g = mainWindow->mapToGlobal(QPoint(0, 0));
    // Centred on the main window and shifted 38 px right: a 1200 by 800 window at global (0, 0)
    // with the 391 by 346 dialog gives x 443, y 227.
    const int x = g.x() + 38 + (mainWindow->width() / 2 - width() / 2);
    const int y = g.y() + (mainWindow->height() / 2 - height() / 2);
    setGeometry(x, y, width(), height());
}

void GameResultDlg::slot_setcuroperator(bool current) { isCurrentOperator = current; }
