/*
 * Declares the main window's form: one pointer per widget, each null until setupUi(window) has
 * run. ULKMainDialog calls setupUi in its constructor and only then reaches its parts through
 * these members. It also applies the style sheets in mainwindow_styles to the room list, the
 * spectator strip, the information tabs and the tab lists.
 */
#pragma once
// The fixed-geometry form of the main window: its widgets, places, looks
// and pictures.
#include "GameOperationWidget.h"
#include "GameStartWidget.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

class FontLabel;
class QDialog;

class MainWindowForm
{
public:
    // ULKMainDialog calls this once, on itself, before it touches any member below; until then
    // every pointer is null.
    void setupUi(QDialog* window);

    QWidget* backgroundWidget = nullptr;
    QWidget* mainWidget = nullptr;
    QWidget* machineViewWidget = nullptr;
    QTableView* machineTableView = nullptr;
    QWidget* mainControlWidget = nullptr;
    QWidget* mainControl_TitleWidget = nullptr;
    // The spectator strip: initSpectatorStrip turns it into a left-to-right row of 27 by 27 icons
    // with both scroll bars hidden.
    QListWidget* speciconlistwidget = nullptr;
    // The start bar and the control pad share one place.
    GameStartWidget* startPanel = nullptr;
    GameOperationWidget* operationPanel = nullptr;
    // The dialog starts the master camera's stream in page and the slave camera's in page_2,
    // passing their native window ids to the video library. startRealPlay switches back to index 0
    // for each new room.
    QStackedWidget* cameraVisualstackedWidget = nullptr;
    QWidget* page = nullptr;
    QWidget* page_2 = nullptr;
    QWidget* playerView = nullptr;
    QPushButton* playerbutton = nullptr;
    QLabel* playerNameLabel = nullptr;
    // Shows the selected room's cover. The first insPlayStart from the video library hides it and
    // clears it.
    QLabel* defaultLabel = nullptr;
    QWidget* informationBackGroundWidget = nullptr;
    QTabWidget* informationTabWidget = nullptr;
    QWidget* informationTab = nullptr;
    QWidget* captureHistoryTab = nullptr;
    QWidget* titleBackground = nullptr;
    FontLabel* userNameLabel = nullptr;
    QPushButton* settingPushButton = nullptr;
    QWidget* portraitWidget = nullptr;
    // Holds the signed-in user's portrait, masked to its shape, or the logged-out picture scaled
    // to 50 by 50.
    QLabel* portraitShadeWidget = nullptr;
    QPushButton* centerPushButton = nullptr;
    QPushButton* myCapturePushButton = nullptr;
    QPushButton* missionPushButton = nullptr;
    QPushButton* minimizeButton = nullptr;
    QPushButton* messagePushButton = nullptr;
    QPushButton* marketPushButton = nullptr;
    QPushButton* manageToyPushButton = nullptr;
    QPushButton* inviteCodePushButton = nullptr;
    QLabel* appNameLabel = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* downloadAppPushButton = nullptr;
    QWidget* coinAssemblyWidget = nullptr;
    QWidget* coinBackgroundWidget = nullptr;
    FontLabel* coinNumberLabel = nullptr;
    FontLabel* ticketNumberLabel = nullptr;
    QPushButton* rechargeButton = nullptr;
    QLabel* iconLabel = nullptr;
    QPushButton* loginBtn = nullptr;
    QPushButton* servicePushButton = nullptr;
    QWidget* banner_bg = nullptr;
    QWidget* bannerWgt = nullptr;
};

namespace mainwindow_styles {
// These four style sheets go to the room list's vertical scroll bar, the spectator strip's
// horizontal bar, the information tab widget, and both scroll bars of each tab's list.
extern const char* const kMachineScrollBar;
extern const char* const kSpectatorScrollBar;
extern const char* const kInformationTabs;
extern const char* const kTabListScrollBars;
} // namespace mainwindow_styles
