#include "windows/RecordData.h"

RecordData::RecordData(int toyId, const QString& playerName, int uid, const QString& date,
                       const QString& recordPath, int duration, const QString& portraitUrl, const QString& orderId)
    : toyId(toyId)
    , playerName(playerName)
    , uid(uid)
    , date(date)
    , recordPath(recordPath)
    , portrait(QString::fromLatin1(kDefaultPortrait))
    , duration(duration)
    , portraitUrl(portraitUrl)
    , orderId(orderId)
{
}

RecordData::RecordData(const RecordData& other) = default;

RecordData::~RecordData() = default;
