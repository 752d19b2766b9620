#include "ULKUpdate.h"

#include "UpdateFiles.h"
#include "api/model/records.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/build_info.h"
#include "foundation/paths.h"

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

void ULKUpdate::initDownLoadPrecess()
{
    if (downloadStarted)
        return;
    const QString dir = util::path::tmp_dir();
    const QString name = update::installerName(versionCode);
    if (QDir(dir).exists() && !QFileInfo::exists(dir + "/" + name)) {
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
    manager = new QNetworkAccessManager(this);
    reply = manager->get(QNetworkRequest(QUrl(address)));
    connect(reply, &QNetworkReply::downloadProgress, this, [](qint64, qint64) {});
    connect(reply, &QNetworkReply::readyRead, this, &ULKUpdate::appendData);
    connect(reply, &QNetworkReply::finished, this, &ULKUpdate::onDownloadFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &ULKUpdate::onDownloadError);
}

void ULKUpdate::appendData()
{
    if (!reply)
        return;
    // A download larger than announced (or endless) is not the installer:
    // stop before it fills the disk or the memory.
    if (written + reply->bytesAvailable() > limit) {
        qDebug() << "download error:" << "more data than the" << limit << "bytes expected";
        closeDownload();
        return;
    }
    QFile file(tmpPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // the data waits in the reply for the next time
    const QByteArray data = reply->readAll();
    const bool complete = file.write(data) == data.size() && file.flush();
    const QString why = file.errorString();
    file.close();
    written += data.size();
    // A full disk: what follows could not be whole either.
    if (!complete) {
        qDebug().noquote() << "download error:" << why;
        closeDownload();
    }
}

void ULKUpdate::onDownloadError()
{
    if (!reply)
        return;
    qDebug().noquote() << "download error:" << reply->errorString();
    closeDownload();
}

void ULKUpdate::onDownloadFinished()
{
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "download error:" << reply->errorString();
    } else {
        // Whatever a failed open left in the reply's buffer.
        if (reply->bytesAvailable() > 0)
            appendData();
        if (reply && QFile::exists(tmpPath) && update::md5Matches(tmpPath, md5)) {
            const QString installer = tmpPath.left(tmpPath.lastIndexOf(QStringLiteral(".tmp")));
            // A failed rename leaves no installer to announce.
            if (!QFile::rename(tmpPath, installer)) {
                qDebug().noquote() << "download error: cannot rename" << QFileInfo(tmpPath).fileName();
            } else {
                QString error;
                if (!update::writeMarker(installer, tips, content, &error))
                    qDebug().noquote() << "Cannot open file for writing: " + error;
                emit setInstallationProcess(force, installer, versionCode);
            }
        }
    }
    if (status >= 200 && status <= 399)
        qDebug() << "Download Success";
    else
        qDebug() << "Download Failed";
    if (reply) {
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
    }
}
