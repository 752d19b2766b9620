/*
 * Builds the start bar: a price label and icon, a start label used as a button, the bullet-comment
 * input with its send, share and hot-word buttons, and the hot-word menu. A press on the start
 * label goes through `eventFilter` to `startGame`, which calls `play_begin` and later turns the
 * service's reply into a toast or a signal in `onStartReply`. The hot words are fetched once when
 * the bar is built. When that reply arrives it emits `signal_initHotwordFinished`, which fills the
 * menu. Typed and menu words both go to the test sender when one is set, otherwise to the danmaku
 * manager. Each is then echoed through `signal_sendDanmaku` with the user's nickname in front.
 */
#include "GameStartWidget.h"

#include "GameSound.h"
#include "api/current_user.h"
#include "api/game/game.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/session.h"
#include "live/danmaku/manager.h"
#include "windows/Toast.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace api = web::korrin::api;
namespace model = web::korrin::model;
namespace request = web::korrin::api::qt::detail;
using web::korrin::api::qt::game;

namespace {

// The start label shows one of these three pictures. `machineFree` chooses normal or disabled, and
// the pressed picture shows only while the mouse is down on a free machine.
const char* const kStartNormal = "#start{background-image: url(:/gameBar/images/gameBar/game_start_normal.png);}";
const char* const kStartPress = "#start{background-image: url(:/gameBar/images/gameBar/game_start_press.png);}";
const char* const kStartDisable = "#start{background-image: url(:/gameBar/images/gameBar/game_start_disable.png);}";

void toast(QWidget* parent, const QString& text) { Toast::showToast(parent, 1, text, 3000, nullptr); }

// The object name is also the style-sheet selector, so the style stays on this button. Example:
// `sendBtn` gives the selector `#sendBtn`.
QPushButton* textButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("#%1{background-color:#f7c843;border-radius:4px;font:12px \"微软雅黑\";color:#6b3a0c;}"
                             "#%1:pressed{background-color:#e0a820;}")
                         .arg(name));
    return b;
}

} // namespace

GameStartWidget::GameStartWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("startPanel");
    // This size matches the geometry `MainWindowForm` gives the bar, 394 by 124.
    resize(394, 124);
    background = new QWidget(this);
    background->setObjectName("background");
    background->setGeometry(0, 0, 394, 124);
    background->setStyleSheet("background-color: rgba(254,240,152,255)");

    icon = new QLabel(this);
    icon->setGeometry(22, 22, 24, 24);
    priceText = new QLabel(this);
    priceText->setGeometry(50, 20, 120, 28);
    priceText->setStyleSheet("background:transparent;font:bold 18px \"微软雅黑\";color:#8a4b08;");
    start = new QLabel(this);
    start->setObjectName("start");
    start->setGeometry(236, 8, 140, 56);
    start->setCursor(Qt::PointingHandCursor);
    // The label looks disabled until `setMachineFree(true)` is called.
    start->setStyleSheet(kStartDisable);

    hotBtn = textButton(this, "hotwordBtn", QStringLiteral("热词"), {14, 80, 48, 30});
    edit = new QLineEdit(this);
    edit->setObjectName("danmakuEdit");
    edit->setGeometry(68, 80, 210, 30);
    edit->setPlaceholderText(QStringLiteral("给小伙伴加加油！"));
    edit->setStyleSheet("#danmakuEdit{background:#fffbe6;border:1px solid #e7c35a;border-radius:4px;"
                        "font:12px \"微软雅黑\";color:#444444;}");
    const QMargins margins = edit->textMargins();
    // This adds 15 px of room on the left and keeps the other three margins as they were.
    edit->setTextMargins(margins.left() + 15, margins.top(), margins.right(), margins.bottom());
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    sendBtn = textButton(this, "sendBtn", QStringLiteral("发送"), {284, 80, 48, 30});
    shareBtn = textButton(this, "shareBtn", QStringLiteral("分享"), {338, 80, 44, 30});

    // No parent: a popup of its own; deleted with the bar.
    menu = new QMenu;
    requestHotwords();
    // The picture is cut into a frame that grows with the words: its edges
    // and the tail pointing at the button keep their size, and the words
    // stay inside the frame however many there are.
    menu->setStyleSheet("QMenu{background:transparent;border-image:url(:/gameBar/images/gameBar/popmenu.png)"
                        " 8 8 14 8 stretch stretch;border-width:8px;"
                        "font:12px;color:#ab7a0a;}QMenu::item {margin-left:10px;margin-right:6px;"
                        "margin-top:10px;margin-bottom:0px;}");
    // The tail below the frame holds no words.
    menu->setContentsMargins(0, 0, 0, 8);
    // This fills the price label and icon from the initial room 0 and price 0, before a real room
    // is set.
    setRoom(room, price);
    // A `QLabel` has no clicked signal, so presses on the start label are caught in `eventFilter`.
    start->installEventFilter(this);
    connect(menu, &QMenu::triggered, this, &GameStartWidget::sendHotword);
    connect(sendBtn, &QPushButton::clicked, this, &GameStartWidget::sendDanmaku);
    connect(shareBtn, &QPushButton::clicked, this, &GameStartWidget::signal_sharebtnclicked);
    connect(hotBtn, &QPushButton::clicked, this, &GameStartWidget::showHotwordMenu);
    connect(this, &GameStartWidget::signal_initHotwordFinished, this, &GameStartWidget::fillHotwordMenu);
}

GameStartWidget::~GameStartWidget()
{
    // The menu has no parent, so nothing else deletes it.
    delete menu;
}

void GameStartWidget::setRoom(int roomId, int roomPrice)
{
    room = roomId;
    price = roomPrice;
    // With at least one coupon the bar shows `X1` and the coupon icon whatever the price is.
    // Example: with price 30, coupon 2 shows `X1`, and coupon 0 shows `X30`.
    if (api::current_user::get().rich.coupon >= 1) {
        priceText->setText(QStringLiteral("X1"));
        icon->setStyleSheet("background:transparent;border-image:url(:/gameBar/images/gameBar/coupon.png);");
    } else {
        priceText->setText(QStringLiteral("X") + QString::number(price));
        icon->setStyleSheet("background:transparent;border-image:url(:/gameBar/images/gameBar/coin.png);");
    }
}

void GameStartWidget::setMachineFree(bool free)
{
    start->setStyleSheet(free ? kStartNormal : kStartDisable);
    machineFree = free;
}

void GameStartWidget::atUser(const QString& nickname)
{
    // Example: the nickname `abc` gives `@abc ` and replaces whatever was typed.
    edit->setText(QStringLiteral("@") + nickname + QStringLiteral(" "));
}

bool GameStartWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == start) {
        if (event->type() == QEvent::MouseButtonPress) {
            if (machineFree)
                start->setStyleSheet(kStartPress);
            // A busy machine is asked about all the same: the service says why.
            startGame();
            // Returning true consumes the press and the release, so the label handles neither
            // itself.
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (machineFree)
                start->setStyleSheet(kStartNormal);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool GameStartWidget::loggedIn() const
{
    // A check set by `setLoginCheck` takes precedence over the session's sid.
    return loginCheck ? loginCheck() : util::session::instance().has_sid();
}

void GameStartWidget::startGame()
{
    if (!loggedIn()) {
        // The log-in page took the mouse, so the release never comes here.
        if (machineFree)
            start->setStyleSheet(kStartNormal);
        return;
    }
    // If the bar is destroyed before the reply arrives, the `QPointer` becomes null and the reply
    // is dropped.
    QPointer<GameStartWidget> self(this);
    const auto r = game::instance()->play_begin(room, [self](unsigned long long, game::play_error e, void*) {
        if (self)
            self->onStartReply(e);
    });
    // `r.first` is the immediate answer. Only refusals are shown here; on `ok` the result comes
    // later through `onStartReply`.
    if (r.first == game::already_playing)
        toast(this, QStringLiteral("游戏已经开始啦"));
    else if (r.first != game::ok)
        toast(this, QStringLiteral("发生错误请稍后再试"));
}

void GameStartWidget::onStartReply(int code)
{
    switch (code) {
    case game::ok:
        sound::playPlay();
        toast(this, QStringLiteral("上机成功啦"));
        // The game was accepted, so the main window is asked to refresh the coin balance.
        emit signal_requestRich();
        break;
    case game::machine_taken:
        toast(this, QStringLiteral("其他玩家已经抢先上机了哦"));
        break;
    case game::not_enough_coins:
        // The recharge prompt is asked for with `keepPlace` false.
        emit signal_rechargePrompt(false);
        break;
    default:
        toast(this, QStringLiteral("发生错误请待会再试吧"));
        break;
    }
}

QString GameStartWidget::ownLine(const QString& text) const
{
    // Example: the nickname `nick` and the text `hi` give `nick : hi`.
    return QString::fromStdString(api::current_user::get().nickname()) + QStringLiteral(" : ") + text;
}

void GameStartWidget::sendDanmaku()
{
    // When the user is not logged in, the text stays in the box.
    if (!loggedIn())
        return;
    const QString text = edit->text();
    if (text.isEmpty())
        return;
    // Length is counted in `QString` units. A 21-unit text is refused and left in the box for
    // editing.
    if (text.length() > 20) {
        toast(this, QStringLiteral("弹幕长度不能大于20字！"));
        return;
    }
    if (send)
        send(text);
    else
        danmaku::manager::instance()->send_msg(text.toStdString());
    // The box is cleared only after the text has been sent and echoed.
    emit signal_sendDanmaku(ownLine(text));
    edit->clear();
}

void GameStartWidget::requestHotwords()
{
    using words_t = model::list<model::json::str>;
    // The reply is handed to the GUI thread and dropped there if the bar is
    // gone, so the list is only ever touched on the GUI thread.
    request::get<words_t>(api::base() + api::path::kHotWords, std::string(),
                          request::on_gui<words_t>(this, [this](const request::reply<words_t>& r) {
                              // On failure `words` stays empty, so `fillHotwordMenu` adds no
                              // entries.
                              if (!r.first) {
                                  qDebug() << "Init Hotword List Failed.";
                                  emit signal_initHotwordFinished(false);
                                  return;
                              }
                              for (const model::json::str& s : r.second.data.items())
                                  words.push_back(s.text);
                              emit signal_initHotwordFinished(true);
                          }),
                          std::chrono::milliseconds(10000));
}

void GameStartWidget::fillHotwordMenu(bool)
{
    if (words.empty())
        return;
    for (const std::string& w : words)
        menu->addAction(QString::fromStdString(w));
    // Resizing here makes the `width()` and `height()` that `showHotwordMenu` uses match the
    // entries.
    menu->adjustSize();
}

void GameStartWidget::showHotwordMenu()
{
    const QPoint at = hotBtn->mapToGlobal(QPoint(0, 0));
    // This centres the menu over the button and sets its bottom at the button's top. Example: a
    // button at x 100 that is 48 wide and a menu 120 wide give x = 100 - 36 = 64.
    const int x = at.x() - (menu->width() - hotBtn->width()) / 2;
    const int y = at.y() - menu->height();
    // `exec` runs a local event loop until an entry is chosen or the menu is dismissed. A choice
    // reaches `sendHotword` through `triggered`.
    menu->exec(QPoint(x, y));
}

void GameStartWidget::sendHotword(QAction* action)
{
    // A null action or a user who is not logged in sends nothing, but the menu is still hidden.
    if (action && loggedIn()) {
        const QString text = action->text();
        if (send)
            send(text);
        else
            danmaku::manager::instance()->send_msg(text.toStdString());
        emit signal_sendDanmaku(ownLine(text));
    }
    menu->hide();
}
