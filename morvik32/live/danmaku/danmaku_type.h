#pragma once
#include <QObject>

namespace danmaku {

// Kind of a bullet-comment list item (the first entry of the item).
class Type
{
    Q_GADGET
public:
    enum DanmakuType {
        Unknown = 0,
        Welcome = 1,
        Status = 2,
        System = 3,
        Activity = 4,
        Chat = 5,
        Seed = 6,
        Gift = 7,
        Entering = 8,
        Manager = 9,
        Followed = 10,
        Shared = 11,
    };
    Q_ENUM(DanmakuType)
};

} // namespace danmaku
