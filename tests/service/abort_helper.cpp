// Starts the stand-in service through the test helper, prints
// "<service pid> <port>" and aborts, as a crashing test would.
#include "standin_service.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    testsupport::StandinService service;
    if (!service.isRunning())
        return 2;
    std::printf("%lld %d\n", static_cast<long long>(service.pid()), service.port());
    std::fflush(stdout);
    std::abort();
}
