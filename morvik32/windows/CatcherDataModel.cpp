#include "windows/CatcherDataModel.h"

#include "windows/ImageCache.h"

#include <QMetaObject>

CatcherDataModel::CatcherDataModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

CatcherDataModel::~CatcherDataModel() = default;

int CatcherDataModel::rowCount(const QModelIndex&) const
{
    return (catchers.size() + 1) / 2;
}

int CatcherDataModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant CatcherDataModel::data(const QModelIndex& index, int role) const
{
    const int column = index.column();
    const int row = index.row();
    if (column < 0 || row < 0 || row * 2 + column >= catchers.size())
        return QVariant();
    const Catcher& card = catchers.at(row * 2 + column);
    switch (role) {
    case ImgRole:
        return card.image();
    case StatusRole:
        return card.status();
    case PriceRole:
        return card.price();
    case NameRole:
        return card.name();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CatcherDataModel::roleNames() const
{
    return {{ImgRole, "ImgRole"}, {StatusRole, "StatusRole"}, {PriceRole, "PriceRole"}, {NameRole, "NameRole"}};
}

void CatcherDataModel::addCatcher(const Catcher& catcher)
{
    beginResetModel();
    catchers.append(catcher);
    endResetModel();
}

void CatcherDataModel::setPlayer(int index, int status, const QString& playerName, const QString& playerPortrait,
                                 int playerUid)
{
    if (index < 0 || index >= catchers.size())
        return;
    catchers[index].setPlayer(playerName, playerPortrait, playerUid);
    beginResetModel();
    catchers[index].setStatus(status);
    endResetModel();
    reselectCurrentRoom();
}

void CatcherDataModel::setImage(int index, const QImage& image)
{
    if (index < 0 || index >= catchers.size())
        return;
    beginResetModel();
    catchers[index].setImage(image);
    endResetModel();
    reselectCurrentRoom();
}

bool CatcherDataModel::setImageFromCache(int index, const QString& key)
{
    if (index < 0 || index >= catchers.size())
        return false;
    const QImage cached = ImageCache::instance().cachedRoomImage(key);
    if (cached.isNull())
        return false;
    beginResetModel();
    catchers[index].setImage(cached);
    endResetModel();
    return true;
}

int CatcherDataModel::count() const
{
    return catchers.size();
}

const Catcher* CatcherDataModel::cardAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // An index of an empty cell (the right one of an odd last row) or of
    // another model must not read past the list.
    const int at = index.row() * 2 + index.column();
    if (index.row() < 0 || index.column() < 0 || at >= catchers.size())
        return nullptr;
    return &catchers.at(at);
}

int CatcherDataModel::roomId(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? card->roomId() : -1;
}

int CatcherDataModel::toyId(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? card->toyId() : -1;
}

int CatcherDataModel::price(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? card->price() : -1;
}

int CatcherDataModel::status(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? card->status() : int(Catcher::Busy);
}

QImage CatcherDataModel::image(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? card->image() : QImage();
}

QString CatcherDataModel::imageUrl(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? card->imageUrl() : QString();
}

QPair<QString, int> CatcherDataModel::masterCamera(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? qMakePair(card->masterSerial(), card->masterChannel()) : qMakePair(QString(), 0);
}

QPair<QString, int> CatcherDataModel::slaveCamera(const QModelIndex& index) const
{
    const Catcher* card = cardAt(index);
    return card ? qMakePair(card->slaveSerial(), card->slaveChannel()) : qMakePair(QString(), 0);
}

void CatcherDataModel::roomInfo(const QModelIndex& index, int* roomId, QString* playerName, QString* playerPortrait,
                                int* playerUid, QString* imageUrl, int* price) const
{
    const Catcher* card = cardAt(index);
    if (!card)
        return;
    *roomId = card->roomId();
    *imageUrl = card->imageUrl();
    *price = card->price();
    // A free card may still hold its former player: show nobody.
    if (card->status() == Catcher::Busy) {
        *playerName = card->playerName();
        *playerPortrait = card->playerPortrait();
        *playerUid = card->playerUid();
    } else {
        *playerName = QStringLiteral("");
        *playerPortrait = QStringLiteral("");
        *playerUid = 0;
    }
}

void CatcherDataModel::removeAt(int index)
{
    beginResetModel();
    if (index >= 0 && index < catchers.size())
        catchers.removeAt(index);
    endResetModel();
}

void CatcherDataModel::clear()
{
    beginResetModel();
    catchers.clear();
    endResetModel();
}

void CatcherDataModel::reselectCurrentRoom()
{
    // The owning window restores its remembered selection through this slot;
    // the model does not know the window's class.
    QObject* window = parent();
    if (window && window->metaObject()->indexOfMethod("reselectCurrentRoom()") >= 0)
        QMetaObject::invokeMethod(window, "reselectCurrentRoom", Qt::DirectConnection);
}
