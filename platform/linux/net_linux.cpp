#include "platform/net.h"

#include "../common/net_host.h"

#include <QRegularExpression>
#include <QString>

namespace platform::net {

bool ping_command(const std::string& host, PingCommand& out)
{
    if (!detail::valid_host(host))
        return false;
    out.program = "ping";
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
