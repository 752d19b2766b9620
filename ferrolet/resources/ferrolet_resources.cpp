#include "ferrolet_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE must be used outside any namespace.
void ferrolet_init_resources()
{
    Q_INIT_RESOURCE(ferrolet);
}

void ferrolet_cleanup_resources()
{
    Q_CLEANUP_RESOURCE(ferrolet);
}
