/*
 * Stores each user's messages as one JSON array file, with a single QFile that selectUserFile
 * points at the user's path. Each public operation locks the mutex and first writes the batched
 * messages (flushLocked), then does its own work. After releasing the lock it calls
 * reportSetAside, so the callback may safely call back into the store. An append reads the whole
 * array, adds to it and rewrites it through QSaveFile. A file that cannot be parsed, or is not an
 * array, is renamed aside and read as empty.
 */
#include "MessageDataFile.h"

#include "api/current_user.h"
#include "foundation/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QTimer>

#include <utility>

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

MessageDataFile* MessageDataFile::instance()
{
    static MessageDataFile* store = new MessageDataFile();
    return store;
}

MessageDataFile::MessageDataFile() : file(new QFile())
{
    const QString appData = util::path::app_data_dir();
    // With no application data folder the store falls back to "./message". If the folder cannot be
    // made, the files go straight into the parent folder (or "./") instead.
    folder = appData.isEmpty() ? QStringLiteral("./message") : appData + "/message";
    QDir dir(folder);
    if (dir.exists()) {
        qDebug() << folder << "is already exists.";
    } else if (QDir().mkpath(folder)) {
        // The new folder is readable, writable and searchable only by its owner, like the files
        // written into it.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qDebug().noquote() << "create filepath: " + folder + " succeed.";
    } else {
        folder = appData.isEmpty() ? QStringLiteral("./") : appData;
    }
}

MessageDataFile::MessageDataFile(const QString& folderPath) : folder(folderPath), file(new QFile()) {}

MessageDataFile::~MessageDataFile()
{
    // Pending messages are written before the timer's context object goes. Resetting it cancels a
    // scheduled single-shot, so no timer can call flush on a destroyed store.
    flush();
    batchContext.reset();
    delete file;
}

bool MessageDataFile::accepts(const std::string& senderAccount)
{
    // Only 1 to 18 ASCII digits pass, so std::stoll below cannot throw: 18 nines stay under the
    // long long maximum. A sign, a space or an empty string returns false.
    if (senderAccount.empty() || senderAccount.size() > 18 ||
        senderAccount.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long account = std::stoll(senderAccount);
    if (account >= 5001 && account <= 99999)
        return true;
    // Outside 5001..99999 the sender is kept only when the variable is exactly "true". For
    // example, "100000" is dropped unless MSG_TEST=true.
    return qgetenv("MSG_TEST") == "true";
}

QString MessageDataFile::filePath(int uid) const
{
    return folder + "/" + QString::number(uid) + ".json";
}

void MessageDataFile::selectUserFile(int uid)
{
    if (file->isOpen())
        file->close();
    file->setFileName(filePath(uid));
}

QJsonArray MessageDataFile::load()
{
    return load(web::korrin::api::current_user::get().uid);
}

void MessageDataFile::save(const QJsonArray& messages)
{
    save(web::korrin::api::current_user::get().uid, messages);
}

void MessageDataFile::append(const QJsonObject& message)
{
    append(web::korrin::api::current_user::get().uid, message);
}

QJsonArray MessageDataFile::load(int uid)
{
    QJsonArray messages;
    {
        QMutexLocker lock(&mutex);
        // Batched messages are written first, so the file read below already contains them.
        flushLocked();
        messages = loadLocked(uid);
    }
    reportSetAside();
    return messages;
}

QJsonArray MessageDataFile::loadLocked(int uid)
{
    selectUserFile(uid);
    if (!file->open(QIODevice::ReadOnly)) {
        qDebug() << "Open message data file failed.";
        return QJsonArray();
    }
    const QJsonArray messages = readArray();
    file->close();
    return messages;
}

QJsonArray MessageDataFile::readArray()
{
    const QByteArray bytes = file->readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // An empty or blank file counts as an empty list and is kept where it is. It is checked before
    // the parse error, which empty input would also raise.
    if (bytes.trimmed().isEmpty()) {
        qDebug() << "Data file is empty.";
        return QJsonArray();
    }
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "Parse data file to json failed cause of: " + error.errorString();
        setAside("unreadable");
        return QJsonArray();
    }
    if (!doc.isArray()) {
        qDebug() << "Data file is not json array.";
        setAside("not an array");
        return QJsonArray();
    }
    return doc.array();
}

void MessageDataFile::setAside(const QString& why)
{
    // A damaged file is kept for a person to look at; the next write starts
    // a new list instead of overwriting what may still be recovered.
    const QString aside =
        file->fileName() + ".bad-" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    file->close();
    // The flag is set whether or not the rename worked, so the callback still runs on the next
    // report.
    if (QFile::rename(file->fileName(), aside))
        qWarning().noquote() << "message file" << why + ", kept as" << aside;
    setAsideSinceReport = true;
}

void MessageDataFile::save(int uid, const QJsonArray& messages)
{
    {
        QMutexLocker lock(&mutex);
        // What is still waiting arrived after anything the caller read.
        QJsonArray all = messages;
        // This user's waiting messages are taken out before flushLocked, so they are written once,
        // after the caller's list. For example, if the caller passes [a,b] and [c] is waiting, the
        // file becomes [a,b,c].
        for (const QJsonValue& m : pending.take(uid))
            all.append(m);
        flushLocked();
        // flushLocked may have pointed the shared file at another user, so it is pointed back at
        // this one.
        selectUserFile(uid);
        saveLocked(all);
    }
    reportSetAside();
}

void MessageDataFile::saveLocked(const QJsonArray& messages)
{
    // The list itself is never logged: it grows with every message.
    const QByteArray text = QJsonDocument(messages).toJson();
    // Written beside the old file and renamed over it, so a crash or a full
    // disk leaves the previous list whole.
    QSaveFile out(file->fileName());
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "message file not written:" << out.errorString();
        return;
    }
    // Set before commit, so the file that replaces the old one is readable and writable only by
    // its owner.
    out.setPermissions(kOwnerOnly);
    out.write(text);
    if (!out.commit())
        qWarning().noquote() << "message file not written:" << out.errorString();
}

void MessageDataFile::append(int uid, const QJsonObject& message)
{
    {
        QMutexLocker lock(&mutex);
        flushLocked();
        appendLocked(uid, QJsonArray{message});
    }
    reportSetAside();
}

void MessageDataFile::appendLocked(int uid, const QJsonArray& messages)
{
    // A missing or damaged file loads as an empty array, so the append starts a new list instead
    // of failing.
    QJsonArray all = loadLocked(uid);
    for (const QJsonValue& m : messages)
        all.append(m);
    saveLocked(all);
}

void MessageDataFile::flushLocked()
{
    // Works on a snapshot and leaves pending empty. Each user with waiting messages costs one read
    // and one rewrite.
    const QHash<int, QJsonArray> waiting = std::exchange(pending, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        appendLocked(it.key(), it.value());
}

void MessageDataFile::appendBatched(int uid, const QJsonObject& message)
{
    bool now = false;
    {
        QMutexLocker lock(&mutex);
        pending[uid].append(message);
        // Without an application object no timer can fire, so the message is written at once. This
        // happens after the lock is released, because flush takes the same non-recursive mutex.
        if (!QCoreApplication::instance()) {
            now = true;
        } else if (!batchScheduled) {
            batchScheduled = true;
            if (!batchContext)
                batchContext = std::make_unique<QObject>();
            // The timer is owned by batchContext, so destroying the store drops the pending
            // callback with it.
            QTimer::singleShot(kBatchMs, batchContext.get(), [this] { flush(); });
        }
    }
    if (now)
        flush();
}

void MessageDataFile::flush()
{
    {
        QMutexLocker lock(&mutex);
        // Cleared under the lock, so the next appendBatched schedules a new timer.
        batchScheduled = false;
        flushLocked();
    }
    reportSetAside();
}

void MessageDataFile::setOnSetAside(std::function<void()> callback)
{
    QMutexLocker lock(&mutex);
    onSetAside = std::move(callback);
}

void MessageDataFile::reportSetAside()
{
    // The callback is copied under the lock and called after it. That way it can call load or save
    // without deadlocking on the mutex.
    std::function<void()> callback;
    {
        QMutexLocker lock(&mutex);
        if (!setAsideSinceReport)
            return;
        setAsideSinceReport = false;
        callback = onSetAside;
    }
    if (callback)
        callback();
}

void MessageDataFile::close()
{
    QMutexLocker lock(&mutex);
    if (file->isOpen())
        file->close();
}
