// Qt's bearer API answers from the network configurations the system
// reports; with none at all it cannot tell.
#include "platform/online.h"

#include <QNetworkConfigurationManager>

namespace platform::online {

state connected_to_internet()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfigurationManager manager;
    if (manager.allConfigurations().isEmpty())
        return state::unknown;
    return manager.isOnline() ? state::online : state::offline;
    QT_WARNING_POP
}

} // namespace platform::online
