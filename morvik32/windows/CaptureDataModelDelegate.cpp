/*
 * Paints each row of CaptureDataModel at fixed offsets within the row rectangle: background,
 * separator, name and date, a success badge, a replay icon when the row has a path, and the masked
 * portrait. Clicks are handled in editorEvent, which tests the same replayRect that paint draws
 * into, so the hit area and the icon always match.
 */
#include "windows/CaptureDataModelDelegate.h"

#include "windows/CaptureDataModel.h"
#include "windows/MaskImage.h"

#include <QMouseEvent>
#include <QPainter>

CaptureDataModelDelegate::CaptureDataModelDelegate(QObject* parent)
    : QItemDelegate(parent)
    , textPen(QColor(50, 55, 57))
    , separatorPen(QColor(240, 240, 240), 1)
    , successImage(QStringLiteral(":/mw/images/mw/capture_success.png"))
    , recordImage(QStringLiteral(":/mw/images/mw/capture_record.png"))
{
    textFont.setFamily(QStringLiteral("Microsoft YaHei"));
    textFont.setPixelSize(12);
}

CaptureDataModelDelegate::~CaptureDataModelDelegate() = default;

QRect CaptureDataModelDelegate::replayRect(const QRect& row)
{
    // Offsets inside the row; for a 270×58 row the icon covers x 234 to 256 and y 22 to 39.
    return QRect(row.x() + 234, row.y() + 22, 23, 18);
}

void CaptureDataModelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const QRect r = option.rect;
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    const int h = r.height();
    const QString playerName = index.data(CaptureDataModel::PlayerNameRole).toString();

    painter->save();
    // A model holding exactly one row with no player name shows placeholder text instead of a row.
    if (index.data(CaptureDataModel::SizeRole).toInt() == 1 && playerName.isEmpty()) {
        // The placeholder row of an empty list.
        painter->setFont(textFont);
        painter->setPen(QColor(130, 90, 48));
        painter->drawText(QRect(x, y + 15, w, 15), Qt::AlignHCenter, QStringLiteral("啊哦，还没人抓中过，快来拿一血"));
        painter->restore();
        return;
    }
    // Any other row without a player name is left unpainted.
    if (playerName.isEmpty()) {
        painter->restore();
        return;
    }

    const QColor background(255, 254, 250);
    painter->setPen(background);
    painter->setBrush(QBrush(background, Qt::SolidPattern));
    painter->drawRect(r);

    painter->setPen(separatorPen);
    painter->setBrush(QBrush(QColor(240, 240, 240), Qt::SolidPattern));
    painter->drawLine(QPoint(x + 10, y + h - 1), QPoint(x + w - 10, y + h - 1));

    painter->setFont(textFont);
    painter->setPen(textPen);
    painter->drawText(QRectF(x + 57, y + 15, 125, 15), playerName);
    painter->drawText(QRectF(x + 57, y + 34, 125, 15), index.data(CaptureDataModel::DateRole).toString());

    painter->drawImage(QRect(x + 183, y + 23, 40, 17), successImage);
    // The icon appears only for rows with a path, yet editorEvent reacts to a click on the same
    // spot either way.
    if (!index.data(CaptureDataModel::StreamPathRole).toString().isEmpty())
        painter->drawImage(replayRect(r), recordImage);

    // A row without a portrait yet simply has no picture; setPortrait fills it in later.
    const QImage portrait = index.data(CaptureDataModel::PortraitRole).value<QImage>();
    if (!portrait.isNull())
        painter->drawImage(QRect(x + 13, y + 13, 36, 36),
                           maskImage(QSize(36, 36), portrait, QStringLiteral(":/mw/images/mw/mask36.png")));
    painter->restore();
}

bool CaptureDataModelDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only a left-button release inside the replay icon counts; everything else goes back to the
    // view.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !replayRect(option.rect).contains(mouse->pos()))
        return false;
    const QString orderId = model->data(index, CaptureDataModel::OrderIdRole).toString();
    const int uid = model->data(index, CaptureDataModel::UidRole).toInt();
    if (!orderId.isEmpty())
        emit signalPlayRecord(orderId, uid);
    // The click is taken even when the order id is empty, so the view does not act on it either.
    return true;
}
