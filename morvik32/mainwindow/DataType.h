#pragma once
#include <QMetaType>

// Kind of a fetched picture: where it is cached and where it goes.
enum DataType {
    RoomCardImage = 1,
    PrizeImage = 2,
    RecordPortrait = 3,
    PlayerPortrait = 4,
    SpectatorPortrait = 5,
    RoomCoverImage = 6,
};
Q_DECLARE_METATYPE(DataType)
