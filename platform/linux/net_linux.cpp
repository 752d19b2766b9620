#include "platform/net.h"

#include <QRegularExpression>
#include <QString>

namespace platform::net {

namespace {

bool valid_host(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // Names, IPv4 and IPv6 literals; nothing that could read as an option.
    static const QRegularExpression name(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    const QString h = QString::fromStdString(host);
    if (name.match(h).hasMatch())
        return true;
    return h.contains(':') && v6.match(h).hasMatch();
}

} // namespace

bool ping_command(const std::string& host, PingCommand& out)
{
    if (!valid_host(host))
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

int grade(const PingSummary& s)
{
    if (!s.hasLoss)
        return 2;
    if (!s.hasSlowest)
        return 3;
    if (s.lost >= 2)
        return 3;
    if (s.lost == 1)
        return s.slowest < 300 ? 2 : 3;
    return s.slowest < 101 ? 1 : 2;
}

int grade_run(bool normalExit, int exitCode, const std::string& output)
{
    if (!normalExit || (exitCode != 0 && exitCode != 1))
        return 2;
    return grade(read_ping_output(output));
}

} // namespace platform::net
