#include "crash.h"

namespace korrin::crash {

reporter& reporter::instance()
{
    static reporter r;
    return r;
}

bool reporter::init(const QString&)
{
    return false;
}

} // namespace korrin::crash
