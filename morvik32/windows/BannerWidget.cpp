/*
 * Shows a strip of banner pages. It asks the service for a banner list (a fallback path second,
 * then a built-in picture), fetches each banner's picture on a worker thread, decodes and scales
 * it there, and queues it to the GUI thread, where it becomes a label page in BannerStackedWidget.
 * The container slides between pages by painting two snapshots driven by a QVariantAnimation.
 * Indicator buttons (BannerDot, which caches its styled look) and an autoplay timer ask for
 * slides, and stepTowardsTarget chains single slides through currentChanged. The shared `gone`
 * flag is set on destruction so pending fetches drop their results.
 */
#include "BannerWidget.h"

#include "api/http/transport.h"
#include "api/image.h"
#include "api/limits.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/service_config.h"
#include "platform/links.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace model = web::korrin::model;
namespace request = web::korrin::api::qt::detail;

namespace {

// Whole style sheets for a selected and an unselected button; setSelectBtnStatus compares a
// button's sheet against these exact strings.
const char* const kSelectedStyle = "background:transparent;border-image:url(:/mw/images/mw/selectBtnSle.png);";
const char* const kDefaultStyle = "background:transparent;border-image:url(:/mw/images/mw/selectBtnDef.png);";

// Makes a label that covers the container, with the picture stretched to its size, ignoring aspect
// ratio. Such a label with an alpha-free picture is what opaquePicture accepts without rendering.
QLabel* pictureLabel(QWidget* container, const QPixmap& picture)
{
    auto* label = new QLabel(container);
    label->setGeometry(0, 0, container->width(), container->height());
    label->setStyleSheet("background:transparent;");
    label->setPixmap(picture.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return label;
}

// The picture of a page that is one label covering all of itself with an
// opaque picture of its size: what the page shows, pixel for pixel. Null
// for any other page.
QPixmap opaquePicture(const QWidget* page)
{
    const auto* label = qobject_cast<const QLabel*>(page);
    if (!label)
        return QPixmap();
    const QPixmap picture = label->pixmap(Qt::ReturnByValue);
    // The size test fails once the label has been resized after its picture was set; that page is
    // then rendered instead.
    if (picture.isNull() || picture.hasAlphaChannel() || picture.size() != label->size())
        return QPixmap();
    return picture;
}

// A reply's message for the log: the failed reply's own text is GBK, the
// service's texts are UTF-8; control characters are spelt out.
QString replyText(const std::string& message)
{
    QString text;
    // Only the exact failure message is decoded as GBK; without a GBK codec the text stays empty.
    if (message == model::failure_message()) {
        if (QTextCodec* gbk = QTextCodec::codecForName("GBK"))
            text = gbk->toUnicode(message.data(), int(message.size()));
    } else {
        // A service message is cut to its first 512 bytes before decoding.
        text = QString::fromStdString(message.substr(0, 512));
    }
    QString out;
    for (QChar c : text) {
        // Control characters and DEL become two-digit hex escapes, e.g. a newline (0x0a) becomes
        // the four characters \x0a.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

// ---- The sliding page container ----

BannerStackedWidget::BannerStackedWidget(QWidget* parent) : QStackedWidget(parent)
{
    // Only the value is wanted: an animation of a property would also set
    // it on the widget (an event through every filter) with each frame.
    animation = new QVariantAnimation(this);
    // Each value change repaints a frame; the end of the animation ends the slide.
    connect(animation, &QVariantAnimation::valueChanged, this, &BannerStackedWidget::valueChanged_slot);
    connect(animation, &QVariantAnimation::finished, this, &BannerStackedWidget::animationFinished);
}

QPixmap BannerStackedWidget::picture(QWidget* page, bool opaque)
{
    // An opaque picture is taken as it is: rendering it would only copy it.
    const QPixmap shown = opaquePicture(page);
    if (!shown.isNull())
        return shown;
    // Counted only when a page has to be rendered; pageRenders exposes it.
    ++renders;
    QPixmap pixmap(page->size());
    pixmap.fill(opaque ? Qt::black : Qt::transparent);
    page->render(&pixmap);
    return pixmap;
}

// dir 0 puts the current page on the left and the upcoming one on the right; the value runs from
// `from` to `to` and is the width of the left picture shown. next() runs width→0, so the new page
// enters from the right; forward() runs 0→width, so it enters from the left.
void BannerStackedWidget::slide(int targetIndex, int dir, int from, int to)
{
    animating = true;
    pageCount = count();
    direction = dir;
    nextIndex = targetIndex;
    // Both pages become pictures once here; the frames only paint them.
    QWidget* current = currentWidget();
    QWidget* upcoming = widget(nextIndex);
    leftPicture = QPixmap();
    rightPicture = QPixmap();
    bool opaque = false;
    if (current && upcoming) {
        QWidget* leftPage = direction == 0 ? current : upcoming;
        QWidget* rightPage = direction == 0 ? upcoming : current;
        // The upcoming page may not have the container's size yet; it is resized so its snapshot
        // matches.
        rightPage->resize(size());
        // The slide counts as opaque only if both pages are opaque label pictures and the left
        // page already fills the container.
        opaque = !opaquePicture(leftPage).isNull() && !opaquePicture(rightPage).isNull() && leftPage->size() == size();
        leftPicture = picture(leftPage, opaque);
        rightPicture = picture(rightPage, opaque);
    }
    // Two opaque pictures cover the whole container: the frames need not
    // paint what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // With the current page hidden, only paintEvent's two pictures are seen while the slide runs.
    if (current)
        current->hide();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(duration);
    animation->start();
}

void BannerStackedWidget::next()
{
    // A call during a slide is dropped, not queued; stepTowardsTarget retries after
    // currentChanged.
    if (animating || count() == 0)
        return;
    // Wraps forwards: with 4 pages, index 3 goes to (3+1)%4 = 0.
    slide((currentIndex() + 1) % count(), 0, width(), 0);
}

void BannerStackedWidget::forward()
{
    if (animating || count() == 0)
        return;
    // Wraps backwards: from index 0 with 4 pages, (0-1+4)%4 = 3.
    slide((currentIndex() - 1 + count()) % count(), 1, 0, width());
}

void BannerStackedWidget::valueChanged_slot(QVariant v)
{
    value = v;
    update();
}

void BannerStackedWidget::animationFinished()
{
    // Pictures are released and opaque painting turned off before the index changes, so the page
    // repaints normally.
    animating = false;
    leftPicture = QPixmap();
    rightPicture = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Pages may have arrived during the slide; the target stays in range.
    // The page that slid away stays hidden: shown only to be hidden again,
    // it would cost a show, a hide and their enter and leave checks.
    if (nextIndex < count() && nextIndex != currentIndex())
        setCurrentIndex(nextIndex);
    else if (QWidget* page = currentWidget())
        page->show();
}

void BannerStackedWidget::paintEvent(QPaintEvent* event)
{
    if (!animating) {
        QStackedWidget::paintEvent(event);
        return;
    }
    // Without both pictures (no current or no target page) a slide frame paints nothing.
    if (leftPicture.isNull() || rightPicture.isNull())
        return;
    const double v = value.toDouble();
    const int w = width();
    const int h = height();
    QPainter painter(this);
    // With width 282 and value 100, left picture columns 182–282 fill x 0–100, and right picture
    // columns 0–182 fill x 100–282.
    painter.drawPixmap(QRectF(0, 0, v, h), leftPicture, QRectF(leftPicture.width() - v, 0, v, h));
    painter.drawPixmap(QRectF(v, 0, w - v, h), rightPicture, QRectF(0, 0, w - v, h));
}

// ---- The indicator buttons ----

int BannerDot::stateKey() const
{
    // Packs seven flags into bits 0–6; e.g. enabled and under the mouse gives 1|8 = 9. Any change
    // in one of them makes paintEvent draw the look again.
    return int(isEnabled()) | int(isDown()) << 1 | int(isChecked()) << 2 | int(underMouse()) << 3
           | int(hasFocus()) << 4 | int(isActiveWindow()) << 5 | int(isDefault()) << 6;
}

void BannerDot::paintEvent(QPaintEvent*)
{
    // The look is drawn at device pixels: a 16×16 button at ratio 1.5 gets a 24×24 picture.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    const int state = stateKey();
    // Redrawn through the style only when the size, state key or style sheet changed; otherwise
    // the kept picture is copied.
    if (look.isNull() || look.size() != pixels || lookState != state || lookSheet != styleSheet()) {
        QStyleOptionButton option;
        initStyleOption(&option);
        look = QPixmap(pixels);
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter painter(&look);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        painter.end();
        lookSheet = styleSheet();
        lookState = state;
        ++drawn;
    }
    QPainter(this).drawPixmap(0, 0, look);
}

// ---- The banner strip ----

std::function<bool(const std::string&)> BannerWidget::opener;

BannerWidget::BannerWidget(QWidget* parent) : QWidget(parent)
{
    resize(282, 114);
    container = new BannerStackedWidget(this);
    container->setGeometry(0, 0, width(), height());
    // Both are called in connection order: buttons are restyled before the next step towards a
    // target is taken.
    connect(container, &QStackedWidget::currentChanged, this, &BannerWidget::setSelectBtnStatus);
    connect(container, &QStackedWidget::currentChanged, this, [this] { stepTowardsTarget(); });
    connect(this, &BannerWidget::signal_additem, this, &BannerWidget::addBannerItem);
    connect(this, &BannerWidget::signal_finishedInitBannerList, this, &BannerWidget::initStackedWgt);
    connect(this, &BannerWidget::signal_initDefaultBanner, this, &BannerWidget::initDefaultBanner);
    // The list is requested as soon as the widget exists; pages and buttons follow when the reply
    // arrives.
    requestList(false);
}

BannerWidget::~BannerWidget()
{
    // Fetch callbacks hold the flag, not the widget, so they can still read it after the widget is
    // gone.
    gone->store(true);
}

void BannerWidget::requestList(bool fallback)
{
    using banners_t = model::list<model::banner>;
    const std::string path = fallback ? web::korrin::api::path::kBannerFallback : web::korrin::api::path::kBanner;
    // The reply reaches this widget on the GUI thread, or nobody once it is
    // gone; so the second request also starts there.
    request::get<banners_t>(
        web::korrin::api::base() + path, std::string(),
        request::on_gui<banners_t>(this,
                                   [this, fallback](const request::reply<banners_t>& r) {
                                       // The first failure retries on the fallback path; a failure
                                       // there shows the built-in default banner instead.
                                       if (!r.first) {
                                           qDebug().noquote() << replyText(r.second.message);
                                           if (fallback)
                                               emit signal_initDefaultBanner();
                                           else
                                               requestList(true);
                                           return;
                                       }
                                       const auto& items = r.second.data.items();
                                       // A longer list is logged once and cut to the first
                                       // kMaxBanners entries.
                                       if (items.size() > size_t(kMaxBanners))
                                           qWarning() << "banner list sent" << items.size()
                                                      << "banners; showing the first" << kMaxBanners;
                                       for (const model::banner& b : items) {
                                           if (banners.size() >= size_t(kMaxBanners))
                                               break;
                                           // Each entry keeps the link to open first and the
                                           // picture's address second.
                                           banners.emplace_back(b.openUrl, b.resource);
                                       }
                                       emit signal_finishedInitBannerList();
                                   }),
        request::default_timeout);
}

void BannerWidget::initDefaultBanner()
{
    // Only one page and no buttons or autoplay: initStackedWgt is not reached on this path.
    container->insertWidget(0, pictureLabel(container, QPixmap(QStringLiteral(":/mw/images/mw/default_banner.png"))));
}

void BannerWidget::initStackedWgt()
{
    web::http::options opts = web::korrin::api::picture_transfer();
    // The fetches see the same flag the destructor sets.
    opts.skip = gone;
    // The size is taken once; every picture is scaled to the container size at this moment.
    const QSize pageSize = container->size();
    for (size_t i = 0; i < banners.size(); ++i) {
        const int index = int(i);
        // Each banner is fetched separately; replies may come back in any order and carry their
        // index.
        web::http::get_url(
            banners[i].second,
            [self = QPointer<BannerWidget>(this), index, pageSize, flag = gone](const web::http::result& r) {
                // Worker thread: the picture is checked, decoded and scaled
                // here; only the finished page picture goes to the GUI thread.
                if (flag->load() || !std::get<0>(r) || std::get<1>(r) != 200 || std::get<2>(r).empty())
                    return;
                const std::string& body = std::get<2>(r);
                QImage picture = web::korrin::image::decode(QByteArray(body.data(), int(body.size())));
                if (picture.isNull()) {
                    qDebug() << "banner picture not readable:" << index;
                    return;
                }
                // Scaling happens here so the GUI thread only turns the image into a pixmap.
                picture = picture.scaled(pageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                QCoreApplication* app = QCoreApplication::instance();
                // Checked again because the widget may have gone while decoding and scaling ran.
                if (!app || flag->load())
                    return;
                // Queued on the application object, so the lambda runs on the GUI thread, where
                // the QPointer is checked before use.
                QMetaObject::invokeMethod(
                    app,
                    [self, index, picture] {
                        if (self)
                            emit self->signal_additem(index, picture);
                    },
                    Qt::QueuedConnection);
            },
            std::chrono::milliseconds(10000), opts);
    }

    const int n = int(banners.size());
    // Buttons and autoplay exist only for two or more banners; with fewer, `autoplay` stays null
    // and the autoplay checks skip it.
    if (n >= 2) {
        // Buttons are 16 px apart and centred: with 3 banners x0 = (282-48)/2 = 117, so buttons
        // sit at x 117, 133 and 149, and at y 94.
        const int x0 = (container->width() - 16 * n) / 2;
        const int y = container->height() - 20;
        for (int i = 0; i < n; ++i) {
            auto* button = new BannerDot(this);
            button->setGeometry(x0 + 16 * i, y, 16, 16);
            // The object name is the banner index; clicks and setSelectBtnStatus read it back.
            button->setObjectName(QString::number(i));
            qDebug() << "create btn: " << i;
            button->setStyleSheet(i == 0 ? kSelectedStyle : kDefaultStyle);
            button->show();
            button->raise();
            connect(button, &QPushButton::clicked, this, &BannerWidget::on_seleteBtnClicked);
        }
        autoplay = new QTimer(this);
        autoplay->setInterval(autoplayMs);
        connect(autoplay, &QTimer::timeout, this, &BannerWidget::playBanner);
        updateAutoplay();
    }
}

void BannerWidget::addBannerItem(int index, QImage picture)
{
    // A picture that could not be read is a failed fetch: no blank page.
    if (picture.isNull()) {
        qDebug() << "banner picture not readable:" << index;
        return;
    }
    // An index past the current count appends the page; the first page added to an empty stack
    // becomes current.
    container->insertWidget(index, pictureLabel(container, QPixmap::fromImage(picture)));
}

void BannerWidget::setSelectBtnStatus(int index)
{
    const QString name = QString::number(index);
    // Only the buttons whose selection changes are restyled: setting a style
    // sheet polishes the button again even when it is the same.
    for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QLatin1String style(button->objectName() == name ? kSelectedStyle : kDefaultStyle);
        if (button->styleSheet() != style)
            button->setStyleSheet(style);
    }
}

void BannerWidget::on_seleteBtnClicked()
{
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    // A name that is not a number fails `ok` and is ignored.
    const int wanted = button->objectName().toInt(&ok);
    const int current = container->currentIndex();
    // A banner whose picture never came has a button but no page to go to.
    if (!ok || wanted == current || wanted >= container->count())
        return;
    // The clicked button is marked at once; each step's currentChanged restyles again.
    setSelectBtnStatus(wanted);
    // From 0 to target 3, a slide to 1 ends with currentChanged, which calls stepTowardsTarget
    // again for 2, then 3, where the target is cleared.
    target = wanted;
    stepTowardsTarget();
}

void BannerWidget::stepTowardsTarget()
{
    const int current = container->currentIndex();
    // A reached or impossible target is cleared to -1.
    if (target < 0 || target >= container->count() || target == current) {
        target = -1;
        return;
    }
    // During a slide nothing starts; the currentChanged at its end calls this again.
    if (container->isAnimating())
        return;
    if (target > current)
        container->next();
    else
        container->forward();
}

void BannerWidget::playBanner()
{
    // Paused while the mouse rests on the strip; next() wraps to the first page.
    if (!mouseOver)
        container->next();
}

std::string BannerWidget::currentLink() const
{
    const int index = container->currentIndex();
    std::string link;
    // A page index without a banner entry, such as the default page, has no link.
    if (index >= 0 && size_t(index) < banners.size())
        link = banners[size_t(index)].first;
    // An empty link opens the service's configured home page instead.
    if (link.empty())
        return util::service::value(util::service::kHomePage).toStdString();
    const QUrl url(QString::fromStdString(link));
    // Addresses come from the service: only web pages are opened.
    const QString scheme = url.scheme().toLower();
    // Anything but a valid http or https address gives empty, so nothing is opened; e.g. an ftp
    // address.
    if (!url.isValid() || (scheme != "http" && scheme != "https"))
        return std::string();
    return link;
}

void BannerWidget::mousePressEvent(QMouseEvent* event)
{
    pressed = true;
    QWidget::mousePressEvent(event);
}

void BannerWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Moving with a button held cancels the press, so a drag does not open the link.
    if (event->buttons() != Qt::NoButton)
        pressed = false;
    QWidget::mouseMoveEvent(event);
}

void BannerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressed) {
        const std::string address = currentLink();
        if (!address.empty()) {
            // The opener's result is not used.
            if (opener)
                opener(address);
            else
                platform::links::open(address);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void BannerWidget::enterEvent(QEvent* event)
{
    mouseOver = true;
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void BannerWidget::leaveEvent(QEvent* event)
{
    mouseOver = false;
    QWidget::leaveEvent(event);
}

void BannerWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top != watchedWindow) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = top;
        // Re-installed when the widget has been moved into another top-level window, so only the
        // current window is watched.
        top->installEventFilter(this);
    }
    // Showing may make the strip visible again, so autoplay is reconsidered.
    updateAutoplay();
}

void BannerWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (autoplay)
        autoplay->stop();
}

bool BannerWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow) {
        // A minimised window may still count as visible: the window's own
        // hide (also the one a minimise sends) stops the slides.
        if (event->type() == QEvent::Hide) {
            if (autoplay)
                autoplay->stop();
        } else if (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange) {
            updateAutoplay();
        }
    }
    // The event always goes on; the filter only watches.
    return QWidget::eventFilter(watched, event);
}

void BannerWidget::updateAutoplay()
{
    if (!autoplay)
        return;
    const QWidget* top = window();
    const bool seen = isVisible() && !top->isMinimized();
    // A running timer is left alone; starting it again would restart its period.
    if (seen && !autoplay->isActive())
        autoplay->start();
    else if (!seen)
        autoplay->stop();
}
