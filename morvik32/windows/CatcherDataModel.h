#pragma once
// The room cards of the machine list, two cards side by side in each row.
// Card index = row * 2 + column.
#include "windows/Catcher.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QList>
#include <QPair>

class CatcherDataModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles { ImgRole = 257, StatusRole, PriceRole, NameRole };

    explicit CatcherDataModel(QObject* parent = nullptr);
    ~CatcherDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addCatcher(const Catcher& catcher);
    // Both re-select the parent window's current room afterwards, because the
    // model reset clears the view's selection.
    void setPlayer(int index, int status, const QString& playerName, const QString& playerPortrait, int playerUid);
    void setImage(int index, const QImage& image);
    // True when the room-picture cache held a picture for the key.
    bool setImageFromCache(int index, const QString& key);
    int count() const;

    // Card data at a cell of the view; the invalid-index values below.
    int roomId(const QModelIndex& index) const;              // -1
    int toyId(const QModelIndex& index) const;               // -1
    int price(const QModelIndex& index) const;               // -1
    int status(const QModelIndex& index) const;              // 2
    QImage image(const QModelIndex& index) const;            // null
    QString imageUrl(const QModelIndex& index) const;        // ""
    QPair<QString, int> masterCamera(const QModelIndex& index) const; // (null, 0)
    QPair<QString, int> slaveCamera(const QModelIndex& index) const;  // (null, 0)
    // Room id, image URL and price; the player only while the card is busy.
    // An invalid index leaves every out-value untouched.
    void roomInfo(const QModelIndex& index, int* roomId, QString* playerName, QString* playerPortrait,
                  int* playerUid, QString* imageUrl, int* price) const;

    void removeAt(int index);
    void clear();

private:
    // The card at a cell, or null for an invalid index or an empty cell.
    const Catcher* cardAt(const QModelIndex& index) const;
    void reselectCurrentRoom();

    QList<Catcher> catchers;
};
