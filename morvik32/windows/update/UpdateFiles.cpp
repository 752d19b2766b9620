/*
 * Collects the helpers that the updater, the update notice and the start-up check share. They
 * cover installer naming, the download address and size limit, a file's MD5, and the ".log" marker
 * written beside a finished installer. They also cover the ".rejected" file, which stops an
 * announcement whose download failed its check from being fetched again. waitingUpdateLevel ties
 * these together at start. It offers a recorded update only when its version is newer than this
 * build, its level is 1 or 2, its path is exactly installerPath's, and the file still matches the
 * size and MD5 stored in its marker. Otherwise it clears the record and removes the installer
 * files.
 */
#include "UpdateFiles.h"

#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/md5.h"
#include "platform/files.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <climits>

namespace update {

// Version code 120 gives "morvik32_120.exe".
QString installerName(int versionCode)
{
    return QStringLiteral("morvik32_") + QString::number(versionCode) + QStringLiteral(".exe");
}

QString installerPath(const QString& dir, int versionCode)
{
    return dir + "/" + installerName(versionCode);
}

// The prefix pattern also matches the ".tmp", ".log" and ".rejected" files beside an installer;
// symbolic links are left out of the listing and so are not removed.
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
    QFile file;
    const int fd = platform::files::open_own_file(QFile::encodeName(path).toStdString(), nullptr);
    // If QFile does not take the handle, it is closed here instead.
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        platform::files::close_file(fd);
    // When nothing could be opened, no bytes are hashed and the digest of empty input is returned;
    // matchesCheck has already required an existing plain file before it calls this.
    if (file.isOpen()) {
        // In chunks: an installer may be large.
        QByteArray chunk;
        while (!(chunk = file.read(1 << 16)).isEmpty())
            util::md5::update(&ctx, chunk.constData(), static_cast<unsigned long>(chunk.size()));
    }
    unsigned char digest[16];
    util::md5::final(digest, &ctx);
    // toHex gives 32 lowercase digits; md5Matches compares without regard to case.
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

// Uses the announced size only when it parses, is above 0 and is below the ceiling. " 1048576 "
// gives 1048576, while "abc", "0" or anything at or above the ceiling gives the ceiling.
qint64 downloadLimit(const QString& announcedSize, qint64 ceiling)
{
    bool ok = false;
    const qint64 announced = announcedSize.trimmed().toLongLong(&ok);
    if (ok && announced > 0 && announced < ceiling)
        return announced;
    return ceiling;
}

namespace {

// QSaveFile writes to a temporary file and replaces the marker only on commit. On failure, any
// older marker stays as it was.
bool writeMarkerFile(const QString& installerPath, const QString& tips, const QString& content,
                     const InstallerCheck* check, QString* error)
{
    // A marker cut short by a full disk must not be taken for a whole one.
    QSaveFile file(installerPath + ".log");
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QDataStream out(&file);
    // A fixed stream version, so the readers below decode exactly what was written.
    out.setVersion(QDataStream::Qt_5_9);
    // The list is written as a quint32 count followed by each string, which is the layout
    // readMarker and readMarkerCheck read back.
    out << kMarkerMagic << (QStringList() << tips << content);
    if (check)
        out << check->md5.toLower() << static_cast<quint64>(check->size);
    if (out.status() != QDataStream::Ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool writeMarker(const QString& installerPath, const QString& tips, const QString& content, QString* error)
{
    return writeMarkerFile(installerPath, tips, content, nullptr, error);
}

bool writeMarker(const QString& installerPath, const QString& tips, const QString& content,
                 const InstallerCheck& check, QString* error)
{
    return writeMarkerFile(installerPath, tips, content, &check, error);
}

// Accepts only a marker with exactly two texts followed by a 32-character MD5 and a size that fits
// in qint64. A marker written without a check ends after the texts, so reading md5 fails the
// status test.
bool readMarkerCheck(const QString& markerPath, InstallerCheck* check)
{
    QFile file(markerPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 magic = 0;
    quint32 count = 0;
    in >> magic >> count;
    if (in.status() != QDataStream::Ok || magic != kMarkerMagic || count != 2)
        return false;
    QString tips, content, md5;
    quint64 size = 0;
    in >> tips >> content >> md5 >> size;
    if (in.status() != QDataStream::Ok || md5.size() != 32 || size > static_cast<quint64>(LLONG_MAX))
        return false;
    check->md5 = md5;
    check->size = static_cast<qint64>(size);
    return true;
}

// The cheap file-system checks come first; the whole file is hashed only once it is known to be an
// existing, non-link, plain file of the user with the expected size. A negative size or an empty
// MD5 never passes.
bool matchesCheck(const QString& path, const InstallerCheck& check, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const platform::files::Entry e = platform::files::inspect(QFile::encodeName(path).toStdString());
    if (!e.exists)
        return fail(QStringLiteral("is missing"));
    if (e.link)
        return fail(QStringLiteral("is a link"));
    if (!e.regular)
        return fail(QStringLiteral("is not a plain file"));
    if (!e.own)
        return fail(QStringLiteral("belongs to another user"));
    if (check.size < 0 || e.size != static_cast<quint64>(check.size))
        return fail(QStringLiteral("has another size than the checked download"));
    if (check.md5.isEmpty() || !md5Matches(path, check.md5))
        return fail(QStringLiteral("does not match the checked MD5"));
    return true;
}

// Failures to write are ignored; the only effect is that the same download may be tried again at a
// later start.
void rememberRejected(const QString& installerPath, const QString& announcement)
{
    QSaveFile file(installerPath + ".rejected");
    if (file.open(QIODevice::WriteOnly)) {
        file.write(announcement.toUtf8());
        file.commit();
    }
}

// A new announcement with a different version, MD5, size or address no longer matches, so that
// download is attempted again.
bool wasRejected(const QString& installerPath, const QString& announcement)
{
    QFile file(installerPath + ".rejected");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An announcement is a few short texts.
    return file.read(64 * 1024) == announcement.toUtf8();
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
    // With 100 bytes left after the header, at most 25 items pass the count check above.
    QStringList read;
    for (quint32 i = 0; i < count; ++i) {
        QString item;
        in >> item;
        if (in.status() != QDataStream::Ok)
            return false;
        read << item;
    }
    *items = read;
    // items is replaced only when every item has been read; on any failure it stays empty from the
    // clear at the top.
    return true;
}

// The path must equal installerPath's text exactly, so a path that differs only in separators
// fails too.
bool isWaitingInstaller(const QString& path, const QString& dir, int versionCode)
{
    const QFileInfo info(path);
    return path == installerPath(dir, versionCode) && info.isFile() && !info.isSymLink();
}

bool isVerifiedInstaller(const QString& path, const QString& dir, int versionCode, QString* why)
{
    if (path != installerPath(dir, versionCode)) {
        if (why)
            *why = QStringLiteral("is not where the updater puts it");
        return false;
    }
    InstallerCheck check;
    if (!readMarkerCheck(path + ".log", &check)) {
        if (why)
            *why = QStringLiteral("has no checked MD5 and size beside it");
        return false;
    }
    return matchesCheck(path, check, why);
}

// The record is reset and saved before the files are deleted.
void clearWaitingUpdate(util::config::setting* record, const QString& dir)
{
    record->updateLevel = 0;
    record->updateVersionCode = 0;
    record->updateAppName = QString();
    record->save();
    deleteOldInstallerFiles(dir);
}

int waitingUpdateLevel(util::config::setting* record, const QString& dir)
{
    // A recorded version not newer than this build returns 0 and leaves the record and its files
    // in place. For example, with build 120, a record of 120 gives 0 here.
    if (record->updateVersionCode <= util::build::kVersionCode)
        return 0;
    const int level = record->updateLevel;
    const QString app = record->updateAppName;
    // With build 120, a record of 121 at level 2 whose installer and marker both pass returns 2.
    // If either is missing or fails, the record is cleared and 0 is returned.
    if ((level == 1 || level == 2) && isWaitingInstaller(app, dir, record->updateVersionCode)
        && QFileInfo(app + ".log").isFile()) {
        // Only what is still the checked download is offered.
        QString why;
        if (isVerifiedInstaller(app, dir, record->updateVersionCode, &why))
            return level;
        qWarning().noquote() << "installer not offered:" << QFileInfo(app).fileName() << why;
    }
    clearWaitingUpdate(record, dir);
    return 0;
}

} // namespace update
