#pragma once
// The system messages of each signed-in user, one JSON array per user in the
// "message" folder: [{"senderName", "msgContent", "timetag", "hasRead"}, ...],
// oldest first. Every write replaces the whole file atomically.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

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

    QString folderPath() const { return folder; }
    QString filePath(int uid) const;

    // A store on another folder (tests); the folder must exist.
    explicit MessageDataFile(const QString& folder);

private:
    MessageDataFile();
    void selectUserFile(int uid);
    QJsonArray readArray();
    void saveLocked(const QJsonArray& messages);
    void setAside(const QString& why);

    QString folder;
    QFile* file;
    QMutex mutex;
};
