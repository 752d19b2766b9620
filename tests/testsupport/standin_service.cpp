/*
 * Runs the service binary as a child process for the life of one object. The constructor starts it
 * on port 0 with a fresh temporary data directory and reads the real port from its first stdout
 * line. control posts JSON to its control endpoints, and the destructor ends the process. The
 * child arranges to be killed when its parent dies, so an aborted test does not leave it running.
 * port_ stays -1 unless a port was read, and control refuses to connect while it is.
 */
#include "standin_service.h"

#include <QDeadlineTimer>

#include <httplib.h>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

#ifndef STANDIN_SERVICE_PATH
#define STANDIN_SERVICE_PATH ""
#endif

namespace testsupport {

QString StandinService::defaultBinary()
{
    return QStringLiteral(STANDIN_SERVICE_PATH);
}

// Runs in the child between fork and exec. parent_ was captured in the parent, so a mismatch with
// getppid means the parent died before the death signal was set, and the child exits with 127.
void StandinService::ChildProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above.
    if (::getppid() != parent_)
        ::_exit(127);
}

StandinService::StandinService(const QString& binary, const QStringList& extraArgs)
{
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir_.path()};
    args += extraArgs;
    process_.setProgram(binary);
    process_.setArguments(args);
    process_.start(QIODevice::ReadOnly);
    if (!process_.waitForStarted(5000))
        return;

    // The first stdout line names the port: "listening on 127.0.0.1:<port>".
    QDeadlineTimer deadline(10000);
    QByteArray line;
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (process_.canReadLine()) {
            line = process_.readLine().trimmed();
            break;
        }
        // Waits for the rest of the deadline, but at least 1 ms, since remainingTime may already
        // be 0.
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QByteArray prefix("listening on 127.0.0.1:");
    if (line.startsWith(prefix)) {
        bool ok = false;
        const int port = line.mid(prefix.size()).toInt(&ok);
        if (ok && port > 0)
            port_ = port;
    }
}

StandinService::~StandinService()
{
    // Asks the process to terminate first, then kills it if it has not ended within 3 s.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

QString StandinService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

QString StandinService::errorOutput()
{
    return QString::fromUtf8(process_.readAllStandardError());
}

nlohmann::json StandinService::control(const std::string& path, const nlohmann::json& body)
{
    if (port_ <= 0)
        return {{"error", "service not running"}};
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    auto res = client.Post(("/_control/" + path).c_str(), body.dump(), "application/json");
    if (!res)
        return {{"error", "no reply"}};
    nlohmann::json out = nlohmann::json::parse(res->body, nullptr, false);
    if (out.is_discarded())
        return {{"error", "reply is not JSON"}, {"status", res->status}};
    // A non-200 reply whose JSON has no "error" gets one naming the status, so callers that check
    // contains("error") still see the failure.
    if (res->status != 200 && out.is_object() && !out.contains("error"))
        out["error"] = "status " + std::to_string(res->status);
    return out;
}

} // namespace testsupport
