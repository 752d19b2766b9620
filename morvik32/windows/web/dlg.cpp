#include "dlg.h"

#include "js.h"
#include "page_drawing.h"
#include "view_loader.h"

#include "api/current_user.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>

namespace web::ui {

namespace {

const QRect kStandardView(32, 64, 618, 380);
const QRect kLoginView(53, 45, 540, 530);

// A page's view drawn through GL needs its dialog's window (made while the
// dialog is built) and every window after it able to hold GL content. Until
// then, and for good when pages are drawn in software, the client keeps to
// raster windows, which load no GL driver.
QWidget* allowing_gl_windows(QWidget* parent)
{
    if (!pages_drawn_in_software())
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    return parent;
}

} // namespace

dlg::dlg(int roomId, QWidget* parent) : QDialog(allowing_gl_windows(parent))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setup_ui();
    view_->set_transparent();

    bridge_ = new js(this, view_);
    bridge_->refresh();
    bridge_->announce_room(roomId);
    view_->attach(bridge_, QStringLiteral("morvik"));
    view_->set_transparent();
    view_->reset_cookies();

    connect(ui.close, &QPushButton::clicked, this, &dlg::close_page);
    connect(bridge_, &js::signal_login_success, this, &dlg::slot_login_success);
    connect(bridge_, &js::signal_rich_changed, this, &dlg::slot_rich_changed);
    connect(bridge_, &js::signal_logout, this, &dlg::slot_logout);
    ui.spoils_bg->hide();
}

dlg::~dlg()
{
    // The page and its channel go before the object they publish.
    delete ui.view;
    ui.view = nullptr;
    view_ = nullptr;
    delete bridge_;
}

void dlg::setup_ui()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WebDlg"));
    resize(657, 447);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setStyleSheet(QStringLiteral("background:transparent;"));
    setWindowTitle(QStringLiteral("Dialog"));

    ui.close = new QPushButton(this);
    ui.close->setObjectName(QStringLiteral("close"));
    ui.close->setGeometry(614, 12, 42, 42);
    ui.close->setStyleSheet(
        QStringLiteral("background-color:transparent;\nborder-image:url(:/web/images/web/close.png);"));

    ui.title = new QLabel(this);
    ui.title->setObjectName(QStringLiteral("title"));
    ui.title->setGeometry(192, 0, 274, 64);

    ui.border = new QLabel(this);
    ui.border->setObjectName(QStringLiteral("border"));
    ui.border->setGeometry(0, 0, 655, 446);
    ui.border->setContextMenuPolicy(Qt::NoContextMenu);

    view_ = make_view(this);
    ui.view = view_->widget();
    ui.view->setObjectName(QStringLiteral("view"));
    ui.view->setGeometry(32, 64, 560, 380);
    ui.view->setContextMenuPolicy(Qt::NoContextMenu);
    view_->load(QUrl(QStringLiteral("about:blank")));

    ui.spoils_bg = new QLabel(ui.border);
    ui.spoils_bg->setObjectName(QStringLiteral("spoils_bg"));
    ui.spoils_bg->setGeometry(22, 41, 602, 380);

    // The frame lets clicks through to the page.
    ui.border->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui.spoils_bg->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui.border->raise();
    ui.close->raise();
    ui.title->raise();
    // A page with a clear background is blended over the whole window: the
    // engine stacks its GL surface above every widget. Drawn without GL the
    // view shows only where it lies on top, so it goes above the frame
    // (it meets neither the close button nor the title).
    ui.view->raise();
}

// Each picture is decoded when its style is set: the frame's first pictures
// wait until the dialog shows without a page's layout (a title a page chose
// stays), the trophy background until a page shows it.
void dlg::first_look()
{
    if (ui.title->styleSheet().isEmpty())
        ui.title->setStyleSheet(
            QStringLiteral("background:transparent;\nborder-image:url(:/web/images/web/none_title.png);"));
    ui.border->setStyleSheet(
        QStringLiteral("background:transparent;\nborder-image:url(:/web/images/web/spoilborder.png);"));
}

void dlg::showEvent(QShowEvent* event)
{
    if (!laid_out)
        first_look();
    laid_out = true;
    QDialog::showEvent(event);
}

void dlg::standard_layout()
{
    laid_out = true;
    setFixedHeight(484);
    ui.border->show();
    ui.title->show();
    ui.close->show();
    ui.close->setGeometry(614, 12, 42, 42);
    ui.border->setGeometry(0, 0, 655, 446);
    ui.border->setStyleSheet(QStringLiteral("background:transparent;\nborder-image:url(:/web/images/web/border.png);"));
    ui.view->setGeometry(kStandardView);
    ui.title->setGeometry(192, 0, 274, 64);
}

void dlg::login_layout()
{
    laid_out = true;
    setFixedHeight(640);
    ui.title->hide();
    ui.close->setGeometry(614, 0, 42, 42);
    ui.border->setGeometry(0, 10, 644, 623);
    ui.border->setStyleSheet(
        QStringLiteral("background:transparent;\nborder-image:url(:/web/images/web/login_bg.png);"));
    ui.view->setGeometry(kLoginView);
}

void dlg::show_title_picture(const QString& name)
{
    ui.title->setStyleSheet("background:transparent;\nborder-image:url(:/web/images/web/" + name + ".png);");
}

qint64 dlg::now() const
{
    return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch();
}

void dlg::load_page(int kind)
{
    ui.spoils_bg->hide();
    page_context context;
    context.uid = web::korrin::api::current_user::get().uid;
    context.share_uid = share_uid;
    context.others_uid = others_uid;
    context.others_nickname = others_nickname;
    context.now_secs = now();
    const page_spec spec = page_for(kind, context);
    if (spec.shape == layout::none)
        return;
    // The page starts loading before the frame's pictures are decoded.
    const bool login = spec.shape == layout::login;
    ui.view->setGeometry(!spec.view.isNull() ? spec.view : login ? kLoginView : kStandardView);
    if (!spec.address.isEmpty())
        open_url(spec.address);
    if (login)
        login_layout();
    else
        standard_layout();
    if (spec.spoils) {
        if (ui.spoils_bg->styleSheet().isEmpty())
            ui.spoils_bg->setStyleSheet(QStringLiteral(
                "background-color:transparent;\nborder-image:url(:/web/images/web/spoilsbg.png);"));
        ui.spoils_bg->show();
        ui.spoils_bg->lower();
    }
    if (!spec.view.isNull())
        ui.view->setGeometry(spec.view);
    if (!spec.title.isEmpty())
        show_title_picture(spec.title);
}

void dlg::load_game_result(bool success, const QString& orderId)
{
    ui.spoils_bg->hide();
    standard_layout();
    show_title_picture(success ? QStringLiteral("share_success_title") : QStringLiteral("share_fail_title"));
    open_url(game_result_address(success, orderId, room_image_url));
}

void dlg::show_game_result(bool success, QString orderId)
{
    load_game_result(success, orderId);
    exec();
}

void dlg::set_room_image_url(const std::string& url)
{
    if (&url != &room_image_url)
        room_image_url = url;
}

void dlg::set_title(const QString& name)
{
    ui.spoils_bg->hide();
    static const QList<QPair<QString, QString>> pictures = {
        {"doll_detail", "doll_detail"}, {"download", "download"}, {"game_record", "game_record"},
        {"complain", "complain"},       {"invite", "invite"},     {"report", "report_title"},
    };
    for (const auto& p : pictures) {
        if (p.first == name) {
            show_title_picture(p.second);
            return;
        }
    }
}

void dlg::open_url(const QString& url)
{
    bridge_->refresh();
    view_->load(QUrl(with_cache_breaker(url, now())));
}

void dlg::close_page()
{
    // An empty page stops the old one and its sounds.
    view_->load(QUrl());
    ui.spoils_bg->hide();
    close();
}

void dlg::slot_login_success()
{
    emit signal_login_success();
}

void dlg::slot_rich_changed()
{
    emit signal_rich_changed();
}

void dlg::slot_logout()
{
    emit signal_logout();
}

void dlg::slot_roomid_changed(int id)
{
    bridge_->announce_room(id);
}

} // namespace web::ui
