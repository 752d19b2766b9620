#include "platform/net.h"
#include "platform/linux/ping_places.h"

#include "../common/net_host.h"

#include <QRegularExpression>
#include <QString>

#include <mutex>

#include <unistd.h>

namespace platform::net {

namespace {

std::mutex g_folders_mutex;
std::vector<std::string> g_folders;

// The system's ping by its full path: a "ping" earlier on the search path
// (a folder of the user's, or the current one) is never run. With none
// found, the first folder's: it fails to start, as a missing ping does.
std::string ping_program()
{
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(g_folders_mutex);
        folders = g_folders;
    }
    if (folders.empty())
        folders = system_ping_folders();
    for (const std::string& folder : folders) {
        const std::string path = folder + "/ping";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return folders.front() + "/ping";
}

} // namespace

std::vector<std::string> system_ping_folders()
{
    return {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
}

void use_ping_folders(std::vector<std::string> folders)
{
    std::lock_guard<std::mutex> lock(g_folders_mutex);
    g_folders = std::move(folders);
}

bool ping_command(const std::string& host, PingCommand& out)
{
    if (!detail::valid_host(host))
        return false;
    out.program = ping_program();
    out.arguments = {"-c", "4", "-W", "1", "--", host};
    return true;
}

PingSummary read_ping_output(const std::string& output)
{
    PingSummary s;
    const QString text = QString::fromLocal8Bit(output.data(), int(output.size()));
    // iputils: "4 packets transmitted, 3 received"; busybox adds "packets".
    static const QRegularExpression stats(
        QStringLiteral("(\\d+) packets transmitted, (\\d+) (?:packets )?received"));
    // iputils "rtt min/avg/max/mdev = a/b/c/d ms", busybox "round-trip min/avg/max = a/b/c ms".
    static const QRegularExpression rtt(
        QStringLiteral("min/avg/max(?:/m?dev)? = [0-9.]+/[0-9.]+/([0-9]+)(?:\\.[0-9]*)?"));
    const QRegularExpressionMatch m = stats.match(text);
    if (m.hasMatch()) {
        bool okSent = false, okReceived = false;
        const long long sent = m.captured(1).toLongLong(&okSent);
        const long long received = m.captured(2).toLongLong(&okReceived);
        if (okSent && okReceived && sent >= received && sent < 1000000) {
            s.hasLoss = true;
            s.lost = int(sent - received);
        }
    }
    const QRegularExpressionMatch r = rtt.match(text);
    if (r.hasMatch()) {
        bool ok = false;
        const long long slowest = r.captured(1).toLongLong(&ok);
        if (ok && slowest <= 1000000000LL) {
            s.hasSlowest = true;
            s.slowest = int(slowest);
        }
    }
    return s;
}

} // namespace platform::net
