// The crash reporter: started by the crashed client with its dump folder, the
// dump id and whether the dump was written. It uploads the dump (two tries),
// logs the result and starts the crash dialog, all in a healthy process.
#include "foundation/crash.h"
#include "foundation/log.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 4 || (std::strcmp(argv[3], "1") != 0 && std::strcmp(argv[3], "0") != 0)) {
        std::fputs("usage: morvik32-crashreporter <dump folder> <dump id> <1|0>\n", stderr);
        return 2;
    }
    // The crashed client's standard streams may be pipes nobody reads any
    // more; a write to them must fail, not end the reporter.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString id = QString::fromLocal8Bit(argv[2]);
    // The id is one the client made: a UUID, never a path. The whole text
    // must match: "$" would also accept a line feed after it.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    if (!uuid.match(id).hasMatch()) {
        std::fputs("morvik32-crashreporter: not a dump id\n", stderr);
        return 2;
    }
    qInstallMessageHandler(util::log::message_handler);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const std::u16string dump_dir = dir.toStdU16String();
    const std::u16string dump_id = id.toStdU16String();
    const bool handled = korrin::crash::Handler::minidump_callback(
        dump_dir.c_str(), dump_id.c_str(), korrin::crash::reporter::instance().callback(), std::strcmp(argv[3], "1") == 0);
    curl_global_cleanup();
    return handled ? 0 : 1;
}
