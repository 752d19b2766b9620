// Test-only program: installs the client's crash handler through the start-up
// step, then crashes in the way its argument names. Never part of the client.
#include "foundation/log.h"
#include "foundation/paths.h"
#include "mainwindow/startup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A page nothing may touch: writing to it is a genuine fault at a known
// address (a null store would be caught earlier by the sanitizer builds).
void* g_forbidden = nullptr;

void segv()
{
    *static_cast<volatile int*>(g_forbidden) = 1;
}

// Recurses until the stack runs out.
int overflow(int depth)
{
    if (depth < 0)
        return 0;
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return overflow(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const std::string mode = argv[1];
    QCoreApplication app(argc, argv);
    // The client's settings step makes the data folder before this.
    util::path::app_data_dir();
    const bool installed = morvik::startup::installCrashHandler();
    qInstallMessageHandler(util::log::message_handler);
    morvik::startup::logCrashHandlerNote();
    if (!installed) {
        std::fputs("crash handler not installed\n", stderr);
        return 3;
    }
    g_forbidden = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (g_forbidden == MAP_FAILED)
        return 6;
    std::printf("fault page: 0x%016llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_forbidden)));
    std::fflush(stdout);

    if (mode == "segv") {
        segv();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "throw") {
        throw std::runtime_error("uncaught on purpose");
    } else if (mode == "thread") {
        std::thread worker([] { segv(); });
        worker.join();
    } else if (mode == "logmutex") {
        // The log handler holds its mutex while it reads the clock.
        util::log::set_clock([]() -> QDateTime {
            segv();
            return {};
        });
        qDebug() << "crashing inside the log handler";
    } else if (mode == "nodir") {
        // The dumps folder is gone (a file in its place) by the time of the crash.
        const QString dir = util::path::dumps_dir();
        QDir(dir).removeRecursively();
        QFile file(dir);
        if (!file.open(QIODevice::WriteOnly))
            return 4;
        file.close();
        segv();
    } else if (mode == "opendir") {
        // Someone opens the dumps folder to all after the handler took it.
        if (::chmod(QFile::encodeName(util::path::dumps_dir()).constData(), 0755) != 0)
            return 4;
        segv();
    } else if (mode == "mapped") {
        // Files of the user's (named in CRASH_TRIGGER_MAP, ':' between them)
        // show up in the memory map, as a font cache in the home folder does.
        const QStringList files = QString::fromLocal8Bit(qgetenv("CRASH_TRIGGER_MAP")).split(':', Qt::SkipEmptyParts);
        for (const QString& name : files) {
            const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY);
            if (fd < 0 || mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED)
                return 7;
            ::close(fd);
        }
        segv();
    } else if (mode == "overflow") {
        overflow(0);
    } else if (mode == "none") {
        return 0;
    }
    return 5;
}
