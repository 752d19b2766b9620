#pragma once
// Paints one row of the recent plays and turns a left click on the row's
// replay icon into signalPlayRecord.
#include <QFont>
#include <QImage>
#include <QItemDelegate>
#include <QPen>

class CaptureDataModelDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit CaptureDataModelDelegate(QObject* parent = nullptr);
    ~CaptureDataModelDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the replay icon sits in a row.
    static QRect replayRect(const QRect& row);

signals:
    void signalPlayRecord(QString orderId, int uid);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QFont textFont;
    QPen textPen;
    QPen separatorPen;
    QImage successImage;
    QImage recordImage;
};
