/*
 * Builds the main window's widget tree by hand on a fixed 1152 by 816 layout and provides style
 * sheets for other code. Small helpers make named, positioned widgets with an optional style
 * sheet. The object names also serve as the `#name` selectors in those sheets. In `setupUi`,
 * creation order decides which sibling paints above which. The two closing loops then raise the
 * title-bar items and the top-level panels in a set order so that overlapping parts show the right
 * widget.
 */
#include "MainWindowForm.h"

#include "GameOperationWidget.h"
#include "GameStartWidget.h"
#include "windows/BackdropPicture.h"
#include "windows/FontLabel.h"

#include <QDialog>

namespace mainwindow_styles {
// A vertical bar 6 px wide with a rounded handle at least 30 px tall. Its arrow buttons are shrunk
// to zero, and the page areas above and below the handle are coloured.
const char* const kMachineScrollBar =
    "QScrollBar:vertical{background:#fffbde;padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;"
    "border:0px;margin-left:0px;width:6px}QScrollBar::handle:vertical{background:#9f7345;border-radius:3px;"
    "min-height:30px;width:6px}QScrollBar::add-line:vertical{border: 0px;width: 0px;}QScrollBar::sub-line:vertical{"
    "border: 0px;width: 0px;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:#edda9b;"
    "border-radius:3px;}";
// The horizontal counterpart, 4 px high, with a handle at least 30 px wide.
const char* const kSpectatorScrollBar =
    "QScrollBar:horizontal{background:#fffbde;padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;"
    "border:0px;margin-left:0px;height:4px;}QScrollBar::handle:horizontal{background:#b38841;border-radius:2px;"
    "min-width:30px;height:4px}QScrollBar::add-line:horizontal{border: 0px;width: 0px;}QScrollBar::sub-line:horizontal"
    "{border: 0px;width: 0px;}QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:#edd68f;"
    "border-radius:2px;}";
// Each tab is 134 by 37. Only the first and last tabs get pictures, chosen by whether they are
// selected. With the two tabs `setupUi` adds, these are the information tab and the
// capture-history tab, whose titles are empty.
const char* const kInformationTabs =
    "QTabBar::tab {background: #fffefa;width:134px;height:37px;border: 0px;border-top-right-radius:3px;"
    "border-top-left-radius:3px;min-width:134px;}QTabWidget{border:0px;}QTabWidget::pane{border:0px }"
    "QTabBar::tab:first:selected{background:transparent;border-image:url(:/mw/images/mw/toydetail_selected.png);}"
    "QTabBar::tab:last:selected{background:transparent;border-image:url(:/mw/images/mw/capturehistory_selected.png);}"
    "QTabBar::tab:first:!selected {background:transparent;border-image:url(:/mw/images/mw/toydetail_default.png);}"
    "QTabBar::tab:last:!selected {background:transparent;border-image:url(:/mw/images/mw/capturehistory_default.png);}";
// Both scroll bars are shrunk to zero width and height so they take no room.
const char* const kTabListScrollBars =
    "QScrollBar:horizontal{padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;border:0px;"
    "margin-left:0px;width:0px;height:0px;}"
    "QScrollBar:vertical{padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;border:0px;"
    "margin-left:0px;width:0px;height:0px;}";
} // namespace mainwindow_styles

namespace {

// The resource folder that `single` and `pair` prepend to every picture name.
const QString kPictures = QStringLiteral(":/mw/images/mw/");

QString single(const QString& picture, bool trailingNewline = false)
{
    // Example: `single("logo.png")` gives
    // `background:transparent;\nborder-image:url(:/mw/images/mw/logo.png);`. Only the minimize
    // button asks for the trailing newline.
    return "background:transparent;\nborder-image:url(" + kPictures + picture + ");" +
           (trailingNewline ? "\n" : "");
}

QString pair(const QString& normal, const QString& hover)
{
    // The first picture shows normally and the second while hovered. The `QPushButton` selector
    // also reaches any push button placed inside.
    return "QPushButton{\n\tbackground:transparent;\n\tborder-image:url(" + kPictures + normal +
           ");\n }\n\nQPushButton:hover {\n\tbackground:transparent;\n\tborder-image:url(" + kPictures + hover +
           ");\n  }";
}

// `NoFocus` keeps a click from moving keyboard focus to the button.
QPushButton* button(QWidget* parent, const char* name, const QRect& geometry, const QString& style)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(style);
    return b;
}

QWidget* widget(QWidget* parent, const char* name, const QRect& geometry, const QString& style = QString())
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setGeometry(geometry);
    // An empty style is skipped, so the widget keeps whatever the sheets of its parents give it.
    if (!style.isEmpty())
        w->setStyleSheet(style);
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QString& style = QString())
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

const QString kStyleF = QStringLiteral("font: 75 14px \"微软雅黑\";\ncolor:#825a30;");

// Every `FontLabel` in the title bar is made here with the same colours and the `kStyleF` font.
FontLabel* fontLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* l = new FontLabel(parent, 4, 5, QColor(130, 90, 48, 255), QColor(255, 255, 255, 255));
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setStyleSheet(kStyleF);
    return l;
}

} // namespace

void MainWindowForm::setupUi(QDialog* window)
{
    window->setObjectName("mainWindow");
    // The background widget sits 3 px in from each side: 3 + 1146 + 3 = 1152. Its height is 810 of
    // the 816.
    window->resize(1152, 816);
    window->setWindowTitle("Form");
    window->setStyleSheet("#mainWindow{background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                          "stop:0 #fdd95a,stop:1 #fab52f);}");

    backgroundWidget = widget(window, "backgroundWidget", {3, 0, 1146, 810},
                              "#backgroundWidget{background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                              "stop:0 #fff4b8,stop:1 #ffd266);border-radius:15px}");
    // This covers the whole background and is the parent of every panel below, which is why the
    // final raise loop orders them.
    mainWidget = widget(backgroundWidget, "mainWidget", {0, 0, 1146, 810});

    // The machine column runs from x 24 to 400, where the control panel begins.
    machineViewWidget = widget(mainWidget, "machineViewWidget", {24, 104, 376, 706});
    machineTableView = new QTableView(machineViewWidget);
    machineTableView->setObjectName("machineTableView");
    machineTableView->setGeometry(24, 23, 343, 656);
    machineTableView->setFocusPolicy(Qt::NoFocus);
    machineTableView->setShowGrid(false);
    machineTableView->setGridStyle(Qt::NoPen);

    // This starts at y 81 while the title bar ends at 100, so the two overlap by 19 px. The second
    // raise loop puts this panel above the title there.
    mainControlWidget = widget(mainWidget, "mainControlWidget", {400, 81, 440, 730},
                               "#mainControlWidget{\nbackground:transparent;}");
    BackdropPicture::attach(mainControlWidget, QStringLiteral(":/mw/images/mw/cameraArea.png"));
    mainControl_TitleWidget = widget(mainControlWidget, "mainControl_TitleWidget", {25, 29, 394, 45},
                                     "background-color:#ffeeac;");
    // This sits in the title strip from x 143, after the player view at the strip's left.
    speciconlistwidget = new QListWidget(mainControl_TitleWidget);
    speciconlistwidget->setObjectName("speciconlistwidget");
    speciconlistwidget->setGeometry(143, 0, 233, 45);
    speciconlistwidget->setFocusPolicy(Qt::NoFocus);
    speciconlistwidget->setStyleSheet(
        "QListWidget{background-color:transparent;margin:0px 6px 0px 9px;padding:0px;border:0px;}"
        "QListWidget::item:selected{background:transparent;}QListWidget::item:hover{background:transparent;}"
        "QListWidget::item:selected:active{background:transparent;}"
        "QListWidget::item:alternate{background:transparent;}QListWidget{background:transparent;}");

    // The start panel and the operation panel get the same rectangle and overlap fully. Which one
    // shows is left to other code.
    startPanel = new GameStartWidget(mainControlWidget);
    startPanel->setObjectName("startPanel");
    startPanel->setGeometry(25, 599, 394, 124);
    // Unlike the buttons, the start panel can take keyboard focus.
    startPanel->setFocusPolicy(Qt::StrongFocus);
    operationPanel = new GameOperationWidget(mainControlWidget);
    operationPanel->setObjectName("operationPanel");
    operationPanel->setGeometry(25, 599, 394, 124);

    // The stacked widget and `defaultLabel` below share the rectangle 27, 74, 390 by 525. The
    // label is created later, so it paints above the stacked pages.
    cameraVisualstackedWidget = new QStackedWidget(mainControlWidget);
    cameraVisualstackedWidget->setObjectName("cameraVisualstackedWidget");
    cameraVisualstackedWidget->setGeometry(27, 74, 390, 525);
    // The pages are made without a parent; `addWidget` makes the stacked widget their parent.
    page = new QWidget;
    page->setObjectName("page");
    page_2 = new QWidget;
    page_2->setObjectName("page_2");
    cameraVisualstackedWidget->addWidget(page);
    cameraVisualstackedWidget->addWidget(page_2);

    // The player view sits at the top left of the control panel, over the title strip, which
    // begins at y 29.
    playerView = widget(mainControlWidget, "playerView", {38, 35, 56, 74},
                        "#playerView{\nbackground:transparent;\nbackground-color: rgb(243, 204, 77);\n}");
    playerbutton = button(playerView, "playerbutton", {2, 20, 52, 52},
                          "QPushButton { background-color:#e5f1fb;border-radius:1px;}");
    playerNameLabel = label(playerView, "playerNameLabel", {2, 2, 52, 18},
                            "background-color: rgb(250, 227, 116);\nfont: 12px \"微软雅黑\";\ncolor: rgb(68, 68, 68);");

    defaultLabel = label(mainControlWidget, "defaultLabel", {27, 74, 390, 525});
    defaultLabel->setContextMenuPolicy(Qt::NoContextMenu);

    informationBackGroundWidget = widget(mainWidget, "informationBackGroundWidget", {842, 232, 293, 581},
                                         "#informationBackGroundWidget{\nbackground:transparent;}");
    BackdropPicture::attach(informationBackGroundWidget, QStringLiteral(":/mw/images/mw/tabView.png"));
    informationTabWidget = new QTabWidget(informationBackGroundWidget);
    informationTabWidget->setObjectName("informationTabWidget");
    informationTabWidget->setGeometry(10, 9, 270, 559);
    informationTabWidget->setFocusPolicy(Qt::NoFocus);
    informationTab = new QWidget;
    informationTab->setObjectName("informationTab");
    captureHistoryTab = new QWidget;
    captureHistoryTab->setObjectName("captureHistoryTab");
    // Both tabs get empty titles and show their pictures only, as set by `kInformationTabs`.
    informationTabWidget->addTab(informationTab, QString());
    informationTabWidget->addTab(captureHistoryTab, QString());
    informationTabWidget->setCurrentIndex(0);

    // The title bar spans the full width and is 100 px high. Its large buttons are 93 px wide, one
    // after another: 255, 348, 441, 534, 627, then the service button at 720, then 813.
    titleBackground = widget(mainWidget, "titleBackground", {0, 0, 1146, 100},
                             "#titleBackground{\nbackground:transparent;\n}");
    BackdropPicture::attach(titleBackground, QStringLiteral(":/mw/images/mw/titleBackground.png"));
    userNameLabel = fontLabel(titleBackground, "userNameLabel", {87, 30, 161, 24});
    settingPushButton = button(titleBackground, "settingPushButton", {1079, 37, 39, 42}, single("settingsbtn.png"));
    portraitWidget = widget(titleBackground, "portraitWidget", {27, 36, 50, 50});
    portraitShadeWidget = label(portraitWidget, "portraitShadeWidget", {0, 0, 50, 50});
    // A transparent flat button laid over the portrait and its shade, so clicks on the portrait
    // reach it.
    centerPushButton = button(portraitWidget, "centerPushButton", {0, 0, 50, 50}, "background:transparent;");
    centerPushButton->setFlat(true);
    myCapturePushButton = button(titleBackground, "myCapturePushButton", {255, 12, 93, 73},
                                 pair("captured.png", "captured_hover.png"));
    missionPushButton = button(titleBackground, "missionPushButton", {441, 12, 93, 73},
                               pair("mission.png", "mission_hover.png"));
    // Minimize at x 1086 and close at 1110 are 12 px squares in the top right corner. The settings
    // button lies below them at y 37.
    minimizeButton = button(titleBackground, "minimizeButton", {1086, 13, 12, 12}, single("minimize.png", true));
    messagePushButton = button(titleBackground, "messagePushButton", {627, 12, 93, 73},
                               pair("message.png", "message_hover.png"));
    marketPushButton = button(titleBackground, "marketPushButton", {534, 12, 93, 73},
                              pair("market.png", "market_hover.png"));
    manageToyPushButton = button(titleBackground, "manageToyPushButton", {348, 12, 93, 73},
                                 pair("toy_manage.png", "toy_manage_hover.png"));
    inviteCodePushButton = button(titleBackground, "inviteCodePushButton", {813, 12, 93, 73},
                                  pair("invite_code.png", "invite_code_hover.png"));
    appNameLabel = label(titleBackground, "appNameLabel", {64, 11, 69, 14}, single("logolbl.png"));
    closeButton = button(titleBackground, "closeButton", {1110, 13, 12, 12}, single("closebtn.png"));
    downloadAppPushButton = button(titleBackground, "downloadAppPushButton", {943, 25, 120, 57},
                                   pair("download_icon.png", "download_icon_hover.png"));
    // The coin block sits under the user name at y 57. The recharge button occupies the last 26 px
    // of its 167-px width.
    coinAssemblyWidget = widget(titleBackground, "coinAssemblyWidget", {85, 57, 167, 28});
    coinBackgroundWidget = widget(coinAssemblyWidget, "coinBackgroundWidget", {0, 0, 167, 28},
                                  "#coinBackgroundWidget{background:transparent;\n"
                                  "border-image:url(:/mw/images/mw/coinLabel.png);}");
    coinNumberLabel = fontLabel(coinBackgroundWidget, "coinNumberLabel", {29, 0, 51, 22});
    coinNumberLabel->setAlignment(Qt::AlignCenter);
    ticketNumberLabel = fontLabel(coinBackgroundWidget, "ticketNumberLabel", {104, 0, 51, 22});
    ticketNumberLabel->setAlignment(Qt::AlignCenter);
    rechargeButton = button(coinBackgroundWidget, "rechargeButton", {141, 1, 25, 25}, single("recharge.png"));
    rechargeButton->setFlat(true);
    iconLabel = label(titleBackground, "iconLabel", {27, 5, 26, 26}, single("logo.png"));
    // The sign-in button's rectangle overlaps the coin block, which starts at x 85 and y 57. The
    // first raise loop puts the sign-in button above it.
    loginBtn = button(titleBackground, "loginBtn", {93, 52, 35, 19}, single("singin_up.png"));
    loginBtn->setFlat(true);

    // This belongs to `mainWidget`, not the title bar. Because `titleBackground` starts at 0, 0,
    // the coordinates line up, and x 720 continues the row of 93-px buttons.
    servicePushButton = button(mainWidget, "servicePushButton", {720, 12, 93, 73},
                               pair("service.png", "service_hover.png"));
    // The banner lies just under the title bar, at y 99 to 231, above the information panel, which
    // starts at 232.
    banner_bg = widget(mainWidget, "banner_bg", {841, 99, 292, 132}, single("banner_bg.png"));
    bannerWgt = widget(banner_bg, "bannerWgt", {10, 9, 270, 110},
                       "background:transparent;\nborder-image:none;\nborder-radius:2px;");

    // Each `raise` puts a widget above its siblings, so the last one in the list ends on top.
    // `loginBtn` and `userNameLabel` are raised after `coinAssemblyWidget` and `portraitWidget`,
    // so they paint over those two.
    for (QWidget* w : {static_cast<QWidget*>(settingPushButton), static_cast<QWidget*>(portraitWidget),
                       static_cast<QWidget*>(myCapturePushButton), static_cast<QWidget*>(missionPushButton),
                       static_cast<QWidget*>(minimizeButton), static_cast<QWidget*>(messagePushButton),
                       static_cast<QWidget*>(marketPushButton), static_cast<QWidget*>(manageToyPushButton),
                       static_cast<QWidget*>(inviteCodePushButton), static_cast<QWidget*>(appNameLabel),
                       static_cast<QWidget*>(closeButton), static_cast<QWidget*>(downloadAppPushButton),
                       static_cast<QWidget*>(coinAssemblyWidget), static_cast<QWidget*>(iconLabel),
                       static_cast<QWidget*>(loginBtn), static_cast<QWidget*>(userNameLabel)})
        w->raise();
    // These are all children of `mainWidget`. Raising `mainControlWidget` after `titleBackground`
    // shows the control panel over the title's bottom 19 px. `servicePushButton` and `banner_bg`
    // come after the title, so the title picture does not cover them.
    for (QWidget* w : {titleBackground, mainControlWidget, informationBackGroundWidget, machineViewWidget,
                       static_cast<QWidget*>(servicePushButton), banner_bg})
        w->raise();
}
