#include "DowngiftDialog.h"

#include "api/http/transport.h"
#include "api/image.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>

#include <chrono>

std::function<qint64()> DowngiftDialog::clock = [] { return QDateTime::currentSecsSinceEpoch(); };

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& style)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setStyleSheet(style);
    return label;
}

} // namespace

DowngiftDialog::DowngiftDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("DownloadGiftWidget");
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(242, 185);
    makeLabel(this, "DownloadImage", {30, 10, 192, 162},
              "background:transparent;\nborder-image:url(:/mw/images/mw/download_background.png);");
    makeLabel(this, "download_label", {23, 33, 150, 36},
              "background-color:transparent;\nborder-image:url(:/mw/images/mw/download_app.png);");
    appLabel = makeLabel(this, "download_app", {69, 77, 58, 58},
                         "border-image:url(:/mw/images/mw/download_ulk.png);");

    // A new address every second, so no cache on the way answers it.
    address = QString::fromStdString(web::korrin::image::make_url("i:morvik")) + "?" + QString::number(clock());
    requestId = web::korrin::image::load(
        address.toStdString(),
        [self = QPointer<DowngiftDialog>(this)](unsigned long long, bool ok, const QImage& image, void*) {
            if (!self)
                return;
            self->replied = true;
            self->showPicture(ok ? image : QImage(QStringLiteral(":/mw/images/mw/download_ulk.png")));
        },
        nullptr, std::chrono::milliseconds(10000));
}

DowngiftDialog::~DowngiftDialog()
{
    if (!replied)
        web::korrin::image::cancel(requestId);
}

void DowngiftDialog::showPicture(const QImage& image)
{
    picture = QPixmap::fromImage(image.scaled(58, 58, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The picture replaces the built-in border image.
    appLabel->setStyleSheet(QString());
    appLabel->setPixmap(picture);
    emit pictureShown();
}
