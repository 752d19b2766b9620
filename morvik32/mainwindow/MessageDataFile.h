#pragma once
// The system messages of each signed-in user, one JSON array per user in the
// "message" folder: [{"senderName", "msgContent", "timetag", "hasRead"}, ...],
// oldest first. Every write replaces the whole file atomically.
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class MessageDataFile
{
public:
    static MessageDataFile* instance();

    // Which senders' messages are kept: accounts 5001 to 99999, any decimal
    // account when MSG_TEST is exactly "true"; an account that is not a
    // decimal number never.
    static bool accepts(const std::string& senderAccount);

    // The current user's file (current_user's uid).
    QJsonArray load();
    void save(const QJsonArray& messages);
    void append(const QJsonObject& message);
    // The same for a given user: a message keeps the user it arrived for.
    QJsonArray load(int uid);
    void save(int uid, const QJsonArray& messages);
    void append(int uid, const QJsonObject& message);
    void close();

    // Kept at once in memory and written with the others that arrive within
    // kBatchMs (GUI thread, needs a running event loop): a flood of messages
    // costs one rewrite of the file per batch instead of one per message.
    // Every other operation writes what is waiting first.
    static constexpr int kBatchMs = 200;
    void appendBatched(int uid, const QJsonObject& message);
    void flush();

    // Called (outside the store's lock, on the thread of the operation) when
    // a damaged file was set aside: a list shown from the old file no longer
    // matches the stored elements.
    void setOnSetAside(std::function<void()> callback);

    QString folderPath() const { return folder; }
    QString filePath(int uid) const;

    // A store on another folder (tests); the folder must exist.
    explicit MessageDataFile(const QString& folder);
    ~MessageDataFile();
    MessageDataFile(const MessageDataFile&) = delete;
    MessageDataFile& operator=(const MessageDataFile&) = delete;

private:
    MessageDataFile();
    void selectUserFile(int uid);
    QJsonArray readArray();
    QJsonArray loadLocked(int uid);
    void saveLocked(const QJsonArray& messages);
    void appendLocked(int uid, const QJsonArray& messages);
    void flushLocked();
    void setAside(const QString& why);
    void reportSetAside();

    QString folder;
    QFile* file;
    QMutex mutex;
    QHash<int, QJsonArray> pending; // per user, in arrival order
    bool setAsideSinceReport = false;
    std::function<void()> onSetAside;
    // Owns the batch timer, so a store that goes away takes its timer along.
    std::unique_ptr<QObject> batchContext;
    bool batchScheduled = false;
};
