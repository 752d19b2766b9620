/*
 * A list model that stores ToyInformation rows by value and hands out each field under its own
 * role.
 */
#include "windows/ToyInformationDataModel.h"

#include <QSize>

ToyInformationDataModel::ToyInformationDataModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ToyInformationDataModel::~ToyInformationDataModel() = default;

// Every parent gets the same count; views of a flat list ask only about the root.
int ToyInformationDataModel::rowCount(const QModelIndex&) const
{
    return rows.size();
}

QVariant ToyInformationDataModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= rows.size())
        return QVariant();
    const ToyInformation& information = rows.at(row);
    switch (role) {
    case TypeRole:
        return information.type;
    case NameRole:
        return information.name;
    case SizeRole:
        return information.size;
    case RecoverCoinRole:
        return information.recoverCoin;
    case ImageRole:
        return information.image;
    case FillerRole:
        return information.filler;
    case MaterialRole:
        return information.material;
    case Qt::SizeHintRole:
        // The size hint follows the row's position, not its type: row 0, where the facts row goes,
        // is 270 by 132, and every other row is 270 by 211.
        return row == 0 ? QSize(270, 132) : QSize(270, 211);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ToyInformationDataModel::roleNames() const
{
    return {{TypeRole, "TypeRole"},   {NameRole, "NameRole"},     {SizeRole, "SizeRole"},
            {RecoverCoinRole, "RecoverCoinRole"}, {ImageRole, "ImageRole"}, {FillerRole, "FillerRole"},
            {MaterialRole, "MaterialRole"}};
}

void ToyInformationDataModel::addToyInformation(const ToyInformation& information)
{
    const int n = rows.size();
    beginInsertRows(QModelIndex(), n, n);
    rows.append(information);
    endInsertRows();
}

void ToyInformationDataModel::clear()
{
    if (rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, rows.size() - 1);
    rows.clear();
    endRemoveRows();
}

void ToyInformationDataModel::setImage(int row, const QImage& image)
{
    if (row < 0 || row >= rows.size())
        return;
    // A reset rather than one changed row: views redraw everything, and any index held across the
    // call becomes invalid.
    beginResetModel();
    if (rows[row].type == ToyInformation::PictureRow)
        rows[row].image = image;
    endResetModel();
}
