// Room life of the main window: the comment overlay kept over the video, the
// network grade, the gift popup and the banner strip.
#include "ULKMainDialog.h"

#include "FirstPaint.h"
#include "GameStartWidget.h"

#include "foundation/NetWorkTest.h"
#include "live/danmaku/manager.h"
#include "windows/BannerWidget.h"
#include "windows/Danmu.h"
#include "windows/DowngiftDialog.h"

#include "platform/desktop_window.h"

#include <QEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace {

// Where the video sits in the window.
const QPoint kVideoOffset(430, 155);

// Keeps the overlay, a window of its own, on the video whatever the main
// window does: moves by any means, hides to the tray, minimises, restores.
// The window manager leaves the overlay alone, so the overlay is also kept
// right above the main window here: after a click raises the main window,
// or another program's window comes over it.
class OverlayKeeper : public QObject
{
public:
    OverlayKeeper(QWidget* window, DanmuView* overlay) : QObject(window), window(window), overlay(overlay)
    {
        window->installEventFilter(this);
        overlay->installEventFilter(this);
        stacking = platform::desktop::watch_stacking([this] { scheduleRestack(); });
    }

    bool placed = false;

    void follow()
    {
        if (!placed)
            return;
        overlay->move(window->pos() + kVideoOffset);
        const bool visible = window->isVisible() && !window->isMinimized();
        if (visible && !overlay->isVisible()) {
            overlay->show();
            restack();
        } else if (!visible && overlay->isVisible()) {
            overlay->hide();
        }
    }

    void restack()
    {
        if (!overlay->isVisible() || !window->isVisible())
            return;
        // A window manager's move may reach the window late (or its last
        // step not at all): the server knows where the video is now.
        int x = 0, y = 0;
        if (placed && platform::desktop::screen_position(window->winId(), &x, &y)) {
            const QPoint at(x, y);
            // Left stale, the window maps the pointer wrongly (the viewer
            // count's tip, the popups' places) until the manager tells it.
            if (window->geometry().topLeft() != at)
                platform::desktop::tell_position(window->winId(), x, y);
            if (overlay->pos() != at + kVideoOffset)
                overlay->move(at + kVideoOffset);
        }
        if (!platform::desktop::stack_above(overlay->winId(), window->winId()))
            overlay->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                follow();
                break;
            case QEvent::WindowActivate:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                scheduleRestack();
                break;
            default:
                break;
            }
        } else if (watched == overlay && event->type() == QEvent::Show) {
            // Each new native window of the overlay takes no pointer event.
            platform::desktop::pass_mouse_through(overlay->winId());
            scheduleRestack();
        }
        return false;
    }

private:
    void scheduleRestack()
    {
        // Many windows move at once (a drag, a window manager's restack):
        // one look at the stacking for all of them.
        if (restackPending)
            return;
        restackPending = true;
        QTimer::singleShot(0, this, [this] {
            restackPending = false;
            restack();
        });
    }

    QWidget* window;
    DanmuView* overlay;
    std::unique_ptr<platform::desktop::stacking_watch> stacking;
    bool restackPending = false;
};

} // namespace

void ULKMainDialog::initRoomDialogs()
{
    giftDialogOpen = false;
    // Its picture request and its pictures wait for the first paint.
    if (setsUpAfterFirstPaint())
        morvik::startup::afterFirstPaint(this, [this] { makeGiftDialog(); });
    else
        makeGiftDialog();
    connect(ui.downloadAppPushButton, &QPushButton::clicked, this, &ULKMainDialog::on_downloadAppPushButton_clicked);
    connect(danmaku::manager::instance(), &danmaku::manager::signal_barragecontent, this,
            &ULKMainDialog::createDanmu);
    // The user's own line shows at once; the library does not echo it.
    connect(ui.startPanel, &GameStartWidget::signal_sendDanmaku, this, &ULKMainDialog::createDanmu);
}

void ULKMainDialog::makeGiftDialog()
{
    if (!giftDialog)
        giftDialog = new DowngiftDialog(this);
}

void ULKMainDialog::initOverlay()
{
    overlay = new DanmuView(this);
    overlay->setObjectName("danmuView");
    // Its own window on top of the video; never takes the mouse or the focus,
    // so clicks on the video reach this window beneath. No window manager
    // may frame it: a frame would take those clicks (and move the overlay
    // off the video on a drag).
    overlay->setWindowFlags(initialFlags | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    connect(this, &ULKMovableDialog::mouseButtonMove, overlay, [this](QPoint pos) { overlay->move(pos + kVideoOffset); });
    shade = new QLabel(overlay);
    shade->setGeometry(0, 415, 390, 110);
    shade->setWindowOpacity(0.15);
    shade->setStyleSheet(
        "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #00000000,stop:1.0 #30000000);");
    connect(this, &ULKMainDialog::signalUpdateSpectator, overlay, &DanmuView::setOnlineCount);
    // Another camera is another native video window: lift the overlay above it.
    connect(this, &ULKMainDialog::signalChangeCamera, overlay, [this] {
        if (overlay->isVisible()) {
            overlay->move(pos() + kVideoOffset);
            if (!platform::desktop::stack_above(overlay->winId(), winId()))
                overlay->raise();
        }
    });
}

void ULKMainDialog::placeOverlay()
{
    if (!overlay)
        return;
    overlay->setGeometry(QRect(pos() + kVideoOffset, ui.cameraVisualstackedWidget->size()));
    overlay->danmuLayer()->setGeometry(0, 0, overlay->width(), overlay->height());
    auto* keeper = new OverlayKeeper(this, overlay);
    overlay->show();
    Danmu::initSetting(overlay->danmuLayer()->size());
    keeper->placed = true;
    keeper->follow();
}

void ULKMainDialog::createDanmu(QString msg)
{
    if (overlay)
        new Danmu(overlay->danmuLayer(), msg);
}

void ULKMainDialog::initNetworkCheck()
{
    // The first use starts the periodic grading of the line.
    NetWorkTest* test = NetWorkTest::instance();
    if (overlay)
        connect(test, &NetWorkTest::sendNetWorkStatus, overlay, &DanmuView::setNetworkStatus);
}

void ULKMainDialog::on_downloadAppPushButton_clicked()
{
    if (giftDialogOpen) {
        giftDialogOpen = false;
        giftDialog->close();
        return;
    }
    makeGiftDialog();
    // Under the button, centred on it.
    const QRect button(ui.downloadAppPushButton->mapToGlobal(QPoint(0, 0)), ui.downloadAppPushButton->size());
    giftDialog->move(button.center().x() - giftDialog->width() / 2, button.bottom());
    giftDialog->show();
    giftDialogOpen = true;
}

void ULKMainDialog::initBanner()
{
    // The form holds a placeholder where the strip goes.
    QWidget* placeholder = ui.bannerWgt;
    banner = new BannerWidget(placeholder->parentWidget());
    banner->setObjectName("bannerWgt");
    banner->setGeometry(placeholder->geometry());
    banner->setStyleSheet(placeholder->styleSheet());
    banner->show();
    ui.bannerWgt = banner;
    delete placeholder;
}
