#pragma once
// Paints the prize panel's rows: the facts row and the picture rows.
#include <QFont>
#include <QImage>
#include <QItemDelegate>
#include <QPen>

class ToyInformationModelDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit ToyInformationModelDelegate(QObject* parent = nullptr);
    ~ToyInformationModelDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont labelFont;
    QFont valueFont;
    QPen labelPen;
    QPen valuePen;
    QPen borderPen;
    QImage coinImage;
};
