#pragma once
// The prize panel's rows: the facts row first, then one row per picture.
#include "windows/ToyInformation.h"

#include <QAbstractListModel>
#include <QList>

class ToyInformationDataModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { TypeRole = 257, NameRole, SizeRole, RecoverCoinRole, ImageRole, FillerRole, MaterialRole };

    explicit ToyInformationDataModel(QObject* parent = nullptr);
    ~ToyInformationDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addToyInformation(const ToyInformation& information);
    void clear();
    // Only picture rows take the picture; the model is reset for any row.
    void setImage(int row, const QImage& image);

private:
    QList<ToyInformation> rows;
};
