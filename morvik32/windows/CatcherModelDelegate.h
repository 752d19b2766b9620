#pragma once
// Paints one room card: picture, name, price and free/busy state.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QItemDelegate>
#include <QMap>
#include <QPen>

class CatcherModelDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit CatcherModelDelegate(QObject* parent = nullptr);
    ~CatcherModelDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont smallFont;
    QFont largeFont;
    QPen borderPen;
    QPen pricePen;
    QPen namePen;
    QImage coinImage;
    QImage selectImage;
    QMap<int, QString> statusTexts;
    QMap<int, QImage> statusImages;
    QMap<int, QPen> statusPens;
};
