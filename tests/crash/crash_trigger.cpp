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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

void segv()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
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
    if (!morvik::startup::installCrashHandler()) {
        std::fputs("crash handler not installed\n", stderr);
        return 3;
    }
    qInstallMessageHandler(util::log::message_handler);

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
    } else if (mode == "overflow") {
        overflow(0);
    } else if (mode == "none") {
        return 0;
    }
    return 5;
}
