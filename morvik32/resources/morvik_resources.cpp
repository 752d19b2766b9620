#include "morvik_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAll()
{
    Q_INIT_RESOURCE(mw);
    Q_INIT_RESOURCE(catcherlistview);
    Q_INIT_RESOURCE(countdown);
    Q_INIT_RESOURCE(gameBar);
    Q_INIT_RESOURCE(usercard);
    Q_INIT_RESOURCE(confirmdialog);
    Q_INIT_RESOURCE(setting);
    Q_INIT_RESOURCE(aboutus);
    Q_INIT_RESOURCE(nonetwork);
    Q_INIT_RESOURCE(updatedialog);
    Q_INIT_RESOURCE(systemMsg);
    Q_INIT_RESOURCE(web);
    Q_INIT_RESOURCE(tips);
}

void morvik_init_resources()
{
    // Registering twice is harmless, but once is enough.
    static const bool done = (initAll(), true);
    Q_UNUSED(done);
}
