/*
 * A list model of recent plays, one RecordData per row, with custom roles for each field the
 * delegate paints or reads on a click.
 */
#pragma once
// The recent plays of the selected room, in order of arrival.
#include "windows/RecordData.h"

#include <QAbstractListModel>
#include <QList>

class CaptureDataModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        // Starts at Qt::UserRole + 1 (256 + 1), so the roles do not clash with Qt's own.
        PlayerNameRole = 257,
        DateRole,
        RecordPathRole,
        PortraitRole,
        StreamPathRole,
        OrderIdRole,
        SizeRole,
        UidRole
    };

    explicit CaptureDataModel(QObject* parent = nullptr);
    ~CaptureDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addRecord(const RecordData& record);
    void clear();
    void setPortrait(int row, const QImage& portrait);

private:
    QList<RecordData> records;
};
