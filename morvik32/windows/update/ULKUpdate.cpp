#include "ULKUpdate.h"

#include "UpdateFiles.h"
#include "api/model/records.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/build_info.h"
#include "foundation/paths.h"
#include "platform/files.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <mutex>

namespace model = web::korrin::model;
namespace request = web::korrin::api::qt::detail;

namespace {
// What the network layer may hold for us before we write it out; it stops
// reading from the connection while this much waits.
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr qint64 kWriteChunkBytes = 64 * 1024;
} // namespace

// The version reply arrives on the transfer's thread; it may only reach the
// updater while the updater exists.
struct ULKUpdate::Guard
{
    std::mutex mutex;
    ULKUpdate* updater = nullptr;
};

ULKUpdate* ULKUpdate::instance()
{
    static ULKUpdate updater;
    return &updater;
}

ULKUpdate::ULKUpdate(QObject* parent) : QObject(parent), guard(std::make_shared<Guard>())
{
    guard->updater = this;
    std::weak_ptr<Guard> weak = guard;
    request::get<model::updateMsg>(
        web::korrin::api::base() + web::korrin::api::path::version_info(), std::string(),
        [weak](const request::reply<model::updateMsg>& r) {
            if (!r.first)
                return;
            const std::shared_ptr<Guard> g = weak.lock();
            if (!g)
                return;
            std::lock_guard<std::mutex> lock(g->mutex);
            if (!g->updater)
                return;
            ULKUpdate* updater = g->updater;
            const model::updateMsg msg = r.second.data;
            // Runs in the updater's own thread.
            QMetaObject::invokeMethod(updater, [updater, msg] { updater->onVersion(msg); }, Qt::QueuedConnection);
        },
        std::chrono::milliseconds(10000));
}

ULKUpdate::~ULKUpdate()
{
    {
        std::lock_guard<std::mutex> lock(guard->mutex);
        guard->updater = nullptr;
    }
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
        reply = nullptr;
    }
    discardFile();
}

void ULKUpdate::onVersion(const model::updateMsg& msg)
{
    version = QString::fromStdString(msg.version);
    md5 = QString::fromStdString(msg.md5);
    openUrl = QString::fromStdString(msg.openUrl);
    tips = QString::fromStdString(msg.tips);
    content = QString::fromStdString(msg.content);
    size = QString::fromStdString(msg.size);
    client = msg.client;
    versionCode = msg.versionCode;
    publishTime = msg.publishTime;
    force = msg.force;
    if (util::build::kVersionCode < versionCode && (force == 1 || force == 2))
        QMetaObject::invokeMethod(this, "initDownLoadPrecess", Qt::QueuedConnection);
}

void ULKUpdate::closeDownload()
{
    releaseReply();
    // A download cut off leaves nothing behind.
    discardFile();
}

void ULKUpdate::releaseReply()
{
    if (!reply)
        return;
    QNetworkReply* r = reply;
    reply = nullptr;
    // Aborting emits the reply's own error and finished signals; they are
    // not ours to handle any more.
    r->disconnect(this);
    r->abort();
    r->deleteLater();
}

void ULKUpdate::discardFile()
{
    if (!file)
        return;
    file->close();
    delete file;
    file = nullptr;
    QFile::remove(tmpPath);
}

void ULKUpdate::failDownload(const QString& why)
{
    qDebug().noquote() << "download error:" << why;
    closeDownload();
}

QString ULKUpdate::announcement() const
{
    return QString::number(versionCode) + '\n' + md5.toLower() + '\n' + size + '\n' + openUrl + '\n';
}

void ULKUpdate::initDownLoadPrecess()
{
    if (downloadStarted)
        return;
    const QString dir = util::path::tmp_dir();
    const QString name = update::installerName(versionCode);
    if (QDir(dir).exists() && !QFileInfo::exists(dir + "/" + name)) {
        // The same announcement failed its check before: its bytes would
        // only fail again.
        if (update::wasRejected(dir + "/" + name, announcement())) {
            qDebug() << "download skipped: this build failed its check before";
            downloadStarted = true;
            return;
        }
        update::deleteOldInstallerFiles(dir);
        startDownload(dir, name);
        downloadStarted = true;
    }
}

void ULKUpdate::startDownload(const QString& dir, const QString& name)
{
    tmpPath = dir + "/" + name + ".tmp";
    const QString address = update::downloadUrl(openUrl, QDateTime::currentSecsSinceEpoch());
    // Never file:// or other schemes the network layer would also read.
    if (!update::isWebUrl(openUrl)) {
        qDebug() << "download error:" << "not an http or https address";
        return;
    }
    limit = update::downloadLimit(size, ceiling);
    written = 0;
    // Whatever lies at the partial name goes, a link too (never what it
    // points to); the file is then made anew, ours alone.
    std::string why;
    const int fd = platform::files::create_new_file(QFile::encodeName(tmpPath).toStdString(), &why);
    if (fd < 0) {
        qDebug().noquote() << "download error:" << QFileInfo(tmpPath).fileName() << QString::fromStdString(why);
        return;
    }
    file = new QFile;
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        platform::files::close_file(fd);
        qDebug().noquote() << "download error:" << file->errorString();
        discardFile();
        return;
    }
    manager = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(address)};
    // The bytes as they are: a compressed body could unpack to far more
    // than the announced size before anything here sees it.
    request.setRawHeader("Accept-Encoding", "identity");
    // A transfer that stalls is given up, as the crash upload is.
    request.setTransferTimeout(stallLimitMs);
    reply = manager->get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::downloadProgress, this, [](qint64, qint64) {});
    connect(reply, &QNetworkReply::readyRead, this, &ULKUpdate::appendData);
    connect(reply, &QNetworkReply::finished, this, &ULKUpdate::onDownloadFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &ULKUpdate::onDownloadError);
}

void ULKUpdate::appendData()
{
    if (!reply || !file)
        return;
    // Straight to the file as it arrives, never more than may come.
    while (reply && reply->bytesAvailable() > 0) {
        const QByteArray data = reply->read(qMin(reply->bytesAvailable(), kWriteChunkBytes));
        if (data.isEmpty())
            break;
        // A download larger than announced (or endless) is not the
        // installer: it stops before it fills the disk.
        if (data.size() > limit - written) {
            update::rememberRejected(tmpPath.left(tmpPath.lastIndexOf(QStringLiteral(".tmp"))), announcement());
            failDownload(QStringLiteral("more data than the %1 bytes expected").arg(limit));
            return;
        }
        // A full disk: what follows could not be whole either.
        if (file->write(data) != data.size() || !file->flush()) {
            failDownload(file->errorString());
            return;
        }
        written += data.size();
    }
}

void ULKUpdate::onDownloadError()
{
    if (!reply)
        return;
    // The transfer time-out shows as a cancelled operation.
    const QString why = reply->error() == QNetworkReply::OperationCanceledError
        ? QStringLiteral("no data for %1 ms").arg(stallLimitMs)
        : reply->errorString();
    failDownload(why);
}

void ULKUpdate::onDownloadFinished()
{
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "download error:" << reply->errorString();
        discardFile();
    } else {
        // Whatever is still in the reply's buffer.
        appendData();
        if (reply && file) {
            const QString installer = tmpPath.left(tmpPath.lastIndexOf(QStringLiteral(".tmp")));
            file->close();
            delete file;
            file = nullptr;
            update::InstallerCheck check;
            check.md5 = md5;
            check.size = written;
            QString why;
            if (!update::matchesCheck(tmpPath, check, &why)) {
                // Deleted at once, and not fetched again at the next start.
                qDebug().noquote() << "download error: the download" << why;
                QFile::remove(tmpPath);
                update::rememberRejected(installer, announcement());
            } else if (!QFile::rename(tmpPath, installer)) {
                // A failed rename leaves no installer to announce.
                qDebug().noquote() << "download error: cannot rename" << QFileInfo(tmpPath).fileName();
                QFile::remove(tmpPath);
            } else {
                QString error;
                if (!update::writeMarker(installer, tips, content, check, &error))
                    qDebug().noquote() << "Cannot open file for writing: " + error;
                emit setInstallationProcess(force, installer, versionCode);
            }
        }
    }
    if (status >= 200 && status <= 399)
        qDebug() << "Download Success";
    else
        qDebug() << "Download Failed";
    releaseReply();
    discardFile();
}
