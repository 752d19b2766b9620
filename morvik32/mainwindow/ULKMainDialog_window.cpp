// The main window's behaviour as a desktop program: the change-camera click,
// the list scroll step, the hand cursor, minimise and restore, the tray, the
// boss key, background music and the settings dialog.
#include "BackgroundMusic.h"
#include "FirstPaint.h"
#include "ULKMainDialog.h"

#include "foundation/config.h"
#include "platform/hotkey.h"
#include "windows/Danmu.h"
#include "windows/DowngiftDialog.h"
#include "windows/SettingDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QWheelEvent>

#include <random>

bool ULKMainDialog::event(QEvent* e)
{
    if (overlay && (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave
                    || e->type() == QEvent::HoverMove)) {
        // Resting on the viewer count shows the network tip.
        const QRect count = overlay->onlineCountRect();
        const QRect global(overlay->mapToGlobal(count.topLeft()), count.size());
        if (global.contains(mapToGlobal(static_cast<QHoverEvent*>(e)->pos())))
            overlay->showNetworkTip();
    }
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat())
            emit signalChangeCamera();
    }
    return QWidget::event(e);
}

bool ULKMainDialog::eventFilter(QObject* obj, QEvent* e)
{
    QScrollBar* roomBar = ui.machineTableView->verticalScrollBar();
    switch (e->type()) {
    case QEvent::Wheel:
        // These bars are hidden or zero-sized: a fixed step per notch.
        if (obj == roomBar || (toyView && obj == toyView->verticalScrollBar())
            || (captureView && obj == captureView->verticalScrollBar())) {
            auto* bar = static_cast<QScrollBar*>(obj);
            const int step = static_cast<QWheelEvent*>(e)->angleDelta().y() < 0 ? 30 : -30;
            bar->setSliderPosition(bar->value() + step);
            return true;
        }
        break;
    case QEvent::Enter:
        if (obj == ui.machineTableView)
            roomBar->show();
        else if (obj == ui.speciconlistwidget && ui.speciconlistwidget->count() > 5)
            ui.speciconlistwidget->horizontalScrollBar()->show();
        else if (qstrcmp(obj->metaObject()->className(), "QPushButton") == 0)
            setCursor(Qt::PointingHandCursor);
        break;
    case QEvent::Leave:
        if (obj == ui.machineTableView)
            roomBar->hide();
        else if (obj == ui.speciconlistwidget)
            ui.speciconlistwidget->horizontalScrollBar()->hide();
        else if (qstrcmp(obj->metaObject()->className(), "QPushButton") == 0)
            setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return QObject::eventFilter(obj, e);
}

QRect ULKMainDialog::changeCameraRect() const
{
    // The change-camera button sits on the comment overlay; without the
    // overlay there is nothing to press.
    if (!overlay)
        return QRect();
    const QRect button = overlay->changeViewButtonRect();
    return QRect(overlay->mapToGlobal(button.topLeft()), button.size());
}

void ULKMainDialog::mousePressEvent(QMouseEvent* e)
{
    cameraPressed = false;
    const QRect button = changeCameraRect();
    // A click anywhere in the window closes the gift popup.
    if (giftDialogOpen) {
        giftDialogOpen = false;
        giftDialog->close();
    }
    if (button.contains(e->globalPos())) {
        cameraPressed = true;
        e->accept();
        return;
    }
    ULKMovableDialog::mousePressEvent(e);
}

void ULKMainDialog::mouseReleaseEvent(QMouseEvent* e)
{
    if (cameraPressed && changeCameraRect().contains(e->globalPos())) {
        e->accept();
        emit signalChangeCamera();
        return;
    }
    ULKMovableDialog::mouseReleaseEvent(e);
}

void ULKMainDialog::closeEvent(QCloseEvent* e)
{
    // No top-level window may stay open.
    if (overlay)
        overlay->close();
    QDialog::closeEvent(e);
}

void ULKMainDialog::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && windowState() == Qt::WindowNoState && !musicOn)
        setMusic(true);
}

void ULKMainDialog::setMusic(bool on)
{
    if (!music)
        return;
    if (util::config::setting::instance()->backgroundvolume && on) {
        music->play();
        musicOn = true;
    } else {
        music->stop();
        musicOn = false;
    }
}

void ULKMainDialog::setMusicPlayer(std::unique_ptr<BackgroundMusic> player)
{
    music = std::move(player);
}

void ULKMainDialog::playRoomMusic()
{
    if (!musicOn || !music)
        return;
    music->stop();
    std::random_device random;
    music->setCurrentIndex(static_cast<int>(random() % 3));
    music->play();
}

void ULKMainDialog::initMusicAndBossKey()
{
    ui.downloadAppPushButton->installEventFilter(this);
    music = std::make_unique<MediaBackgroundMusic>();
    musicOn = util::config::setting::instance()->backgroundvolume;
    connect(ui.settingPushButton, &QPushButton::clicked, this, &ULKMainDialog::on_settingPushButton_clicked);
    // Taking the key waits for the X server's answers; the first picture
    // does not need it.
    if (setsUpAfterFirstPaint())
        morvik::startup::afterFirstPaint(this, [this] { initBossKey(); });
    else
        initBossKey();
}

void ULKMainDialog::initBossKey()
{
    // Only an X11 session lets one program take a key from all others.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        bossKey = platform::hotkey::make_f4([self = QPointer<ULKMainDialog>(this)] {
            if (self)
                self->onBossKey();
        });
    } else {
        qInfo().noquote() << "boss key: not available on the" << QGuiApplication::platformName() << "platform";
    }
    if (util::config::setting::instance()->bosskeys)
        setBossKey(true);
}

void ULKMainDialog::setBossKey(bool on)
{
    // A key already held by another program is reported by the grab and
    // otherwise ignored: the boss key then does nothing.
    if (!bossKey)
        return;
    if (on)
        bossKey->grab();
    else
        bossKey->release();
}

bool ULKMainDialog::bossKeyGrabbed() const
{
    return bossKey && bossKey->grabbed();
}

void ULKMainDialog::onBossKey()
{
    if (isMinimized()) {
        show();
        setWindowState(Qt::WindowActive);
        activateWindow();
        setMusic(true);
    } else {
        showMinimized();
        setMusic(false);
    }
}

void ULKMainDialog::initTray()
{
    tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/mw/images/mw/logo.png")), this);
    tray->setToolTip(QStringLiteral("Quillora"));
    // The menu has no parent widget: it is deleted with the tray.
    auto* menu = new QMenu;
    connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    auto* quit = new QAction(QStringLiteral("退出   "), tray);
    menu->addAction(quit);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || !isMinimized())
            return;
        show();
        setWindowState(Qt::WindowActive);
        activateWindow();
        if (!musicOn)
            setMusic(true);
    });
    connect(quit, &QAction::triggered, this, &QWidget::close);
    tray->setContextMenu(menu);
    trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable)
        tray->show();
    else
        qInfo() << "no system tray on this desktop: the close button quits";
}

void ULKMainDialog::onCloseButton()
{
    // Without a tray the hidden window could never be brought back or quit.
    if (!trayAvailable) {
        close();
        return;
    }
    showMinimized();
    setMusic(false);
}

SettingDialog* ULKMainDialog::settings()
{
    if (settingsDialog)
        return settingsDialog;
    settingsDialog = new SettingDialog(this);
    const util::config::setting* s = util::config::setting::instance();
    settingsDialog->setSwitchStatus(1, s->bosskeys);
    settingsDialog->setSwitchStatus(2, s->backgroundvolume);
    settingsDialog->setSwitchStatus(3, s->operatevolume);
    settingsDialog->setSwitchStatus(4, s->interfacezoom);
    connect(settingsDialog, &SettingDialog::signals_BackgroundMusicStatus, this, &ULKMainDialog::setMusic);
    connect(settingsDialog, &SettingDialog::signals_BossKey, this, &ULKMainDialog::setBossKey);
    return settingsDialog;
}

void ULKMainDialog::on_settingPushButton_clicked()
{
    SettingDialog* dialog = settings();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->switchPage(true);
    dialog->show();
    dialog->exec();
}
