#pragma once
// One recent play of a room: who played, when, and its recorded video.
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

class RecordData
{
public:
    RecordData() = default;
    RecordData(int toyId, const QString& playerName, int uid, const QString& date, const QString& recordPath,
               int duration, const QString& portraitUrl, const QString& orderId);
    RecordData(const RecordData& other);
    RecordData& operator=(const RecordData& other) = default;
    ~RecordData();

    static constexpr const char* kDefaultPortrait = ":/mw/images/mw/defaultminportrait.png";

    int toyId = 0;
    QString playerName;
    int uid = 0;
    QString date;
    QString recordPath;
    QImage portrait;
    int duration = 0;
    QString portraitUrl;
    QString orderId;
};

Q_DECLARE_METATYPE(RecordData)
