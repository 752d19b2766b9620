// Runs one foundation operation in a fresh process, so tests can check what
// survives a restart.
#include "foundation/config.h"
#include "foundation/session.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

// Runs one session command given as argv[1]: "sid" prints the stored id, "set-sid" stores argv[2],
// "clear" prints whether something was removed and the id left, joined by "|", and "has-sid"
// prints 1 or 0. A missing command or argument exits with 2; otherwise the settings are synced so
// that any change reaches the file before the process exits.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const char* cmd = argv[1];
    auto& session = util::session::instance();
    if (!std::strcmp(cmd, "sid")) {
        std::fputs(session.sid().c_str(), stdout);
    } else if (!std::strcmp(cmd, "set-sid") && argc > 2) {
        session.set_sid(argv[2]);
    } else if (!std::strcmp(cmd, "clear")) {
        const bool removed = session.clear();
        std::printf("%d|%s", removed ? 1 : 0, session.sid().c_str());
    } else if (!std::strcmp(cmd, "has-sid")) {
        std::fputs(session.has_sid() ? "1" : "0", stdout);
    } else {
        return 2;
    }
    util::config::settings().sync();
    return 0;
}
