/*
 * Draws one prize panel row according to its TypeRole. The facts row is a bordered panel with a
 * column of fixed labels beside a column of the model's values. A picture row is the row's image,
 * scaled to the row height and centred. Fonts, pens and the coin icon are built once in the
 * constructor and reused on every paint.
 */
#include "windows/ToyInformationModelDelegate.h"

#include "windows/ToyInformation.h"
#include "windows/ToyInformationDataModel.h"

#include "windows/Fonts.h"

#include <QPainter>

ToyInformationModelDelegate::ToyInformationModelDelegate(QObject* parent)
    : QItemDelegate(parent)
    , labelFont(yaheiFont(12, 51))
    , valueFont(yaheiFont(12, 50))
    , labelPen(QColor(130, 90, 48))
    , valuePen(QColor(207, 147, 84))
    , borderPen(QColor(255, 255, 255), 1)
    , coinImage(QStringLiteral(":/catcherlistview/images/catcherlistview/coin.png"))
{
}

ToyInformationModelDelegate::~ToyInformationModelDelegate() = default;

void ToyInformationModelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const QRect r = option.rect;
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    // A type other than the two known ones paints nothing.
    const int type = index.data(ToyInformationDataModel::TypeRole).toInt();

    painter->save();
    if (type == ToyInformation::InformationRow) {
        painter->setPen(borderPen);
        painter->setBrush(QBrush(QColor(255, 254, 250), Qt::SolidPattern));
        painter->drawRect(r);

        painter->setFont(labelFont);
        painter->setPen(labelPen);
        painter->drawText(QRect(x + 21, y + 16, 60, 15), Qt::AlignLeft, QStringLiteral("娃娃名称"));
        painter->drawText(QRect(x + 21, y + 45, 60, 15), Qt::AlignLeft, QStringLiteral("娃娃尺寸"));
        painter->drawText(QRect(x + 21, y + 74, 60, 15), Qt::AlignLeft, QStringLiteral("面料"));
        painter->drawText(QRect(x + 151, y + 74, 60, 15), Qt::AlignLeft, QStringLiteral("填充物"));
        painter->drawText(QRect(x + 21, y + 103, 60, 15), Qt::AlignLeft, QStringLiteral("可兑金币"));

        painter->setFont(valueFont);
        painter->setPen(valuePen);
        painter->drawText(QRect(x + 90, y + 16, 200, 15), Qt::AlignLeft,
                          index.data(ToyInformationDataModel::NameRole).toString());
        painter->drawText(QRect(x + 90, y + 45, 150, 15), Qt::AlignLeft,
                          index.data(ToyInformationDataModel::SizeRole).toString());
        // Each label shows the value of its own meaning: the fabric beside
        // "面料", the stuffing beside "填充物".
        painter->drawText(QRect(x + 90, y + 74, 100, 15), Qt::AlignLeft,
                          index.data(ToyInformationDataModel::MaterialRole).toString());
        painter->drawText(QRect(x + 210, y + 74, 100, 15), Qt::AlignLeft,
                          index.data(ToyInformationDataModel::FillerRole).toString());
        painter->drawText(QRect(x + 90, y + 103, 100, 15), Qt::AlignLeft,
                          QString::number(index.data(ToyInformationDataModel::RecoverCoinRole).toInt()));
        // The coin icon follows the number at x 115 on the same line.
        painter->drawImage(QRect(x + 115, y + 104, 14, 14), coinImage);
    } else if (type == ToyInformation::PictureRow) {
        const QImage source = index.data(ToyInformationDataModel::ImageRole).value<QImage>();
        if (!source.isNull()) {
            // Scaled to the row's height with the aspect ratio kept, then centred: a 300 by 400
            // image in a 270 by 211 row becomes about 158 px wide and is drawn 56 px in. A null
            // image leaves the row blank.
            const QImage picture = source.scaledToHeight(r.height(), Qt::SmoothTransformation);
            painter->drawImage(QPoint(x + (w - picture.width()) / 2, y), picture);
        }
    }
    painter->restore();
}
