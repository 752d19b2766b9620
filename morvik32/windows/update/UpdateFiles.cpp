#include "UpdateFiles.h"

#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/md5.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace update {

QString installerName(int versionCode)
{
    return QStringLiteral("morvik32_") + QString::number(versionCode) + QStringLiteral(".exe");
}

QString installerPath(const QString& dir, int versionCode)
{
    return dir + "/" + installerName(versionCode);
}

void deleteOldInstallerFiles(const QString& dir)
{
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("morvik32_*")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& file : files)
        QFile::remove(file.absoluteFilePath());
}

QString fileMd5(const QString& path)
{
    util::md5::context ctx;
    util::md5::init(&ctx);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // In chunks: an installer may be large.
        QByteArray chunk;
        while (!(chunk = file.read(1 << 16)).isEmpty())
            util::md5::update(&ctx, chunk.constData(), static_cast<unsigned long>(chunk.size()));
    }
    unsigned char digest[16];
    util::md5::final(digest, &ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 16).toHex());
}

bool md5Matches(const QString& path, const QString& md5)
{
    return fileMd5(path).compare(md5, Qt::CaseInsensitive) == 0;
}

QString downloadUrl(const QString& openUrl, qint64 seconds)
{
    return openUrl + (openUrl.contains('?') ? "&" : "?") + QString::number(seconds);
}

bool isWebUrl(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (scheme == "http" || scheme == "https");
}

qint64 downloadLimit(const QString& announcedSize, qint64 ceiling)
{
    bool ok = false;
    const qint64 announced = announcedSize.trimmed().toLongLong(&ok);
    if (ok && announced > 0 && announced < ceiling)
        return announced;
    return ceiling;
}

bool writeMarker(const QString& installerPath, const QString& tips, const QString& content, QString* error)
{
    // A marker cut short by a full disk must not be taken for a whole one.
    QSaveFile file(installerPath + ".log");
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_9);
    out << kMarkerMagic << (QStringList() << tips << content);
    if (out.status() != QDataStream::Ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool readMarker(const QString& markerPath, QStringList* items, QString* error)
{
    items->clear();
    QFile file(markerPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 magic = 0;
    quint32 count = 0;
    in >> magic >> count;
    if (in.status() != QDataStream::Ok || magic != kMarkerMagic)
        return false;
    // The list is read item by item: Qt's own list reading reserves room
    // for whatever count the file claims, and a damaged count would ask for
    // gigabytes. Each item takes at least its 4-byte length.
    if (count > static_cast<quint64>(file.size() - file.pos()) / 4)
        return false;
    QStringList read;
    for (quint32 i = 0; i < count; ++i) {
        QString item;
        in >> item;
        if (in.status() != QDataStream::Ok)
            return false;
        read << item;
    }
    *items = read;
    return true;
}

bool isWaitingInstaller(const QString& path, const QString& dir, int versionCode)
{
    return path == installerPath(dir, versionCode) && QFileInfo(path).isFile();
}

int waitingUpdateLevel(util::config::setting* record, const QString& dir)
{
    if (record->updateVersionCode <= util::build::kVersionCode)
        return 0;
    const int level = record->updateLevel;
    const QString app = record->updateAppName;
    if ((level == 1 || level == 2) && isWaitingInstaller(app, dir, record->updateVersionCode)
        && QFileInfo(app + ".log").isFile())
        return level;
    record->updateLevel = 0;
    record->updateVersionCode = 0;
    record->updateAppName = QString();
    record->save();
    deleteOldInstallerFiles(dir);
    return 0;
}

} // namespace update
