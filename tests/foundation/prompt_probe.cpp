// Asks the start-up's screen-scaling question the way start-up does, before
// any application object exists, then prints what was stored:
// "<interfacezoom> <interfacezoomTips>". The screen reads as scaled when
// QT_SCALE_FACTOR says so.
#include "foundation/config.h"
#include "mainwindow/startup.h"

#include <cstdio>

int main()
{
    morvik::startup::askScreenScaling();
    const auto* s = util::config::setting::instance();
    std::printf("%d %d\n", s->interfacezoom ? 1 : 0, s->interfacezoomTips ? 1 : 0);
    return 0;
}
