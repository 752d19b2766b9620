#include "windows/CatcherModelDelegate.h"

#include "windows/CatcherDataModel.h"

#include "windows/Fonts.h"

#include <QPainter>

CatcherModelDelegate::CatcherModelDelegate(QObject* parent)
    : QItemDelegate(parent)
    , smallFont(yaheiFont(12, 50))
    , largeFont(yaheiFont(14, 51))
    , borderPen(QColor(240, 240, 240), 1)
    , pricePen(QColor(130, 90, 48))
    , namePen(QColor(130, 90, 48))
    , coinImage(QStringLiteral(":/catcherlistview/images/catcherlistview/coin.png"))
    , selectImage(QStringLiteral(":/catcherlistview/images/catcherlistview/selectBG.png"))
{
    const QImage freeImage(QStringLiteral(":/catcherlistview/images/catcherlistview/freestatus.png"));
    const QImage busyImage(QStringLiteral(":/catcherlistview/images/catcherlistview/busystatus.png"));
    const QPen freePen(QColor(133, 215, 252));
    const QPen busyPen(QColor(237, 115, 143));
    statusTexts.insert(Catcher::Free, QStringLiteral("空闲中"));
    statusTexts.insert(Catcher::Busy, QStringLiteral("游戏中"));
    statusTexts.insert(Catcher::Unavailable, QStringLiteral("维护中"));
    statusImages.insert(Catcher::Free, freeImage);
    statusImages.insert(Catcher::Busy, busyImage);
    statusImages.insert(Catcher::Unavailable, busyImage);
    statusPens.insert(Catcher::Free, freePen);
    statusPens.insert(Catcher::Busy, busyPen);
    statusPens.insert(Catcher::Unavailable, busyPen);
}

CatcherModelDelegate::~CatcherModelDelegate() = default;

void CatcherModelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    // An empty cell (the right one of an odd last row) has no status.
    const int status = index.data(CatcherDataModel::StatusRole).toInt();
    if (status <= 0)
        return;

    const QRect r = option.rect;
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();

    painter->save();
    painter->setPen(borderPen);
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRect(r);

    if (option.state & QStyle::State_Selected)
        painter->drawImage(QPoint(x, y), selectImage);

    const QImage image = index.data(CatcherDataModel::ImgRole).value<QImage>();
    painter->drawImage(QRect(x + 31, y + 12, Catcher::kImageSide, Catcher::kImageSide), image);

    painter->setFont(largeFont);
    painter->setPen(namePen);
    painter->drawText(QRect(x + 15, y + 116, w - 30, 18), Qt::AlignHCenter,
                      index.data(CatcherDataModel::NameRole).toString());

    painter->drawImage(QPoint(x + 87, y + 142), coinImage);

    painter->setFont(smallFont);
    painter->setPen(pricePen);
    const int price = index.data(CatcherDataModel::PriceRole).toInt();
    // One line that may run past its 44 px: three-digit prices would
    // otherwise lose "次" to wrapping and clipping.
    painter->drawText(QRect(x + 104, y + 141, 44, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      QStringLiteral("%1币/次").arg(price));

    painter->drawImage(QPoint(x + 13, y + 144), statusImages.value(status));
    painter->setPen(statusPens.value(status));
    painter->drawText(QRectF(x + 30, y + 141, 44, 16), statusTexts.value(status));
    painter->restore();
}
