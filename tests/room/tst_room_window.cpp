// The main window's room parts against the stand-in service, offscreen: the
// overlay kept on the video, comments reaching it, the viewer count and
// network grade, the gift popup and the banner strip.
#include "foundation/NetWorkTest.h"
#include "foundation/service_config.h"
#include "live/danmaku/manager.h"
#include "mainwindow/GameStartWidget.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/BannerWidget.h"
#include "windows/Danmu.h"
#include "windows/DowngiftDialog.h"
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSettings>
#include <QTest>


#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

class RoomWindow : public ServiceWindow
{
protected:
    void SetUp() override
    {
        ServiceWindow::SetUp();
        if (HasFatalFailure())
            return;
        w = new ULKMainDialog;
        w->initSubAreas();
        w->move(120, 40);
        w->show();
        w->placeOverlay();
    }
    void TearDown() override { delete w; }

    QRect videoRect() const { return QRect(w->pos() + QPoint(430, 155), QSize(390, 525)); }

    ULKMainDialog* w = nullptr;
};

TEST_F(RoomWindow, OverlayLiesOnTheVideoAndFollowsTheWindow)
{
    DanmuView* overlay = w->danmuOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->objectName(), "danmuView");
    // The offset is where the video really is in the window.
    EXPECT_EQ(w->form().cameraVisualstackedWidget->mapTo(w, QPoint(0, 0)), QPoint(430, 155));
    EXPECT_EQ(overlay->geometry(), videoRect());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->danmuLayer()->geometry(), QRect(0, 0, 390, 525));
    ASSERT_TRUE(Danmu::setting());
    EXPECT_EQ(Danmu::setting()->areaSize, QSize(390, 525));
    EXPECT_TRUE(overlay->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(overlay->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));

    // A drag announces the new position; any other move is followed too.
    emit w->mouseButtonMove(QPoint(300, 200));
    EXPECT_EQ(overlay->pos(), QPoint(730, 355));
    w->move(10, 20);
    ASSERT_TRUE(waitFor([&] { return overlay->geometry() == videoRect(); }));

    // Minimised or hidden (tray, boss key): the overlay goes too, and comes back.
    struct Step
    {
        std::function<void()> act;
        bool visible;
    };
    const Step steps[] = {{[&] { w->showMinimized(); }, false}, {[&] { w->showNormal(); }, true},
                          {[&] { w->hide(); }, false},          {[&] { w->show(); }, true}};
    for (const Step& s : steps) {
        s.act();
        ASSERT_TRUE(waitFor([&] { return overlay->isVisible() == s.visible; }));
    }
    EXPECT_EQ(overlay->geometry(), videoRect());

    // Another camera: still exactly on the video.
    emit w->signalChangeCamera();
    EXPECT_EQ(overlay->geometry(), videoRect());
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(RoomWindow, CommentsViewersAndNetworkGradeReachTheOverlay)
{
    QWidget* layer = w->danmuOverlay()->danmuLayer();
    const int before = layer->findChildren<Danmu*>().size();
    w->createDanmu("我 : 你好");
    // From the comment library's thread, queued.
    std::thread([] { emit danmaku::manager::instance()->signal_barragecontent("他:来了"); }).join();
    ASSERT_TRUE(waitFor([&] { return layer->findChildren<Danmu*>().size() == before + 2; }));
    QStringList texts;
    for (Danmu* d : layer->findChildren<Danmu*>())
        texts << d->text();
    EXPECT_TRUE(texts.contains("我 : 你好"));
    EXPECT_TRUE(texts.contains("他:来了"));

    emit w->signalUpdateSpectator(12);
    EXPECT_EQ(w->danmuOverlay()->onlineCountLabel()->text(), "12人围观");
    emit NetWorkTest::instance()->sendNetWorkStatus(NetWorkBad);
    EXPECT_EQ(w->danmuOverlay()->networkTip()->text(), "网络很差,不建议上机");
}

TEST_F(RoomWindow, DownloadButtonOpensAndClosesTheGiftPopup)
{
    QPushButton* button = w->form().downloadAppPushButton;
    button->click();
    EXPECT_TRUE(w->downloadGiftOpen());
    EXPECT_TRUE(w->downloadGiftDialog()->isVisible());
    button->click();
    EXPECT_FALSE(w->downloadGiftOpen());
    EXPECT_FALSE(w->downloadGiftDialog()->isVisible());
    // Open again: a click anywhere on the window closes it.
    button->click();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(700, 790));
    EXPECT_FALSE(w->downloadGiftOpen());
    EXPECT_FALSE(w->downloadGiftDialog()->isVisible());
}

TEST_F(RoomWindow, OverlayDecorationsWorkThroughTheWindow)
{
    DanmuView* overlay = w->danmuOverlay();
    // The change-camera picture on the overlay is pressed through the window.
    QSignalSpy camera(w, &ULKMainDialog::signalChangeCamera);
    const QPoint button = w->mapFromGlobal(overlay->mapToGlobal(overlay->changeViewButtonRect().center()));
    QTest::mouseClick(w, Qt::LeftButton, {}, button);
    EXPECT_EQ(camera.count(), 1);
    // Resting on the viewer count shows the network tip.
    const QPoint count = w->mapFromGlobal(overlay->mapToGlobal(overlay->onlineCountRect().center()));
    QHoverEvent hover(QEvent::HoverMove, count, count + QPoint(1, 1));
    QApplication::sendEvent(w, &hover);
    EXPECT_TRUE(overlay->tipOnScreen());
    // The user's own line from the start bar flies at once.
    QWidget* layer = overlay->danmuLayer();
    const int before = layer->findChildren<Danmu*>().size();
    emit w->form().startPanel->signal_sendDanmaku("我 : 冲");
    EXPECT_EQ(layer->findChildren<Danmu*>().size(), before + 1);
    // Closing the window closes the overlay window too.
    w->close();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(RoomWindow, BannerStripTakesThePlaceholdersPlace)
{
    BannerWidget* banner = w->bannerWidget();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->parentWidget(), w->form().banner_bg);
    EXPECT_EQ(banner->geometry(), QRect(10, 9, 270, 110));
    EXPECT_EQ(w->form().banner_bg->findChildren<QWidget*>("bannerWgt").size(), 1);
    ASSERT_TRUE(waitFor([&] { return banner->pages()->count() == 3; }, 10000));
}

} // namespace
