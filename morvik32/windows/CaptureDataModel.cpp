/*
 * Stores RecordData rows in arrival order and hands out their fields by custom role. Rows are only
 * appended or all cleared, each with the matching insert or remove notifications. A portrait
 * update resets the whole model.
 */
#include "windows/CaptureDataModel.h"

#include <QSize>

CaptureDataModel::CaptureDataModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

CaptureDataModel::~CaptureDataModel() = default;

int CaptureDataModel::rowCount(const QModelIndex&) const
{
    return records.size();
}

QVariant CaptureDataModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // A row out of range, including an invalid index's -1, gives an empty value.
    if (row < 0 || row >= records.size())
        return QVariant();
    const RecordData& record = records.at(row);
    switch (role) {
    case PlayerNameRole:
        return record.playerName;
    case DateRole:
        return record.date;
    case RecordPathRole:
    // Both path roles give the record path.
    case StreamPathRole:
        return record.recordPath;
    case PortraitRole:
        return record.portrait;
    case OrderIdRole:
        return record.orderId;
    case SizeRole:
        // The total row count, not a property of the row; the delegate uses it to spot the
        // placeholder row.
        return records.size();
    case UidRole:
        return record.uid;
    case Qt::SizeHintRole:
        return QSize(270, 58);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CaptureDataModel::roleNames() const
{
    return {{PlayerNameRole, "PlayerNameRole"}, {DateRole, "DateRole"},         {RecordPathRole, "RecordPathRole"},
            {PortraitRole, "PortraitRole"},     {StreamPathRole, "StreamPathRole"}, {OrderIdRole, "OrderIdRole"},
            {SizeRole, "SizeRole"}};
}

void CaptureDataModel::addRecord(const RecordData& record)
{
    const int n = records.size();
    beginInsertRows(QModelIndex(), n, n);
    records.append(record);
    endInsertRows();
}

void CaptureDataModel::clear()
{
    const int n = records.size();
    // An empty list sends no remove notification, since a range from 0 to -1 is not valid.
    if (n == 0) {
        records.clear();
        return;
    }
    beginRemoveRows(QModelIndex(), 0, n - 1);
    records.clear();
    endRemoveRows();
}

void CaptureDataModel::setPortrait(int row, const QImage& portrait)
{
    if (row < 0 || row >= records.size())
        return;
    // A reset makes every attached view reload all rows, not just this one.
    beginResetModel();
    records[row].portrait = portrait;
    endResetModel();
}
