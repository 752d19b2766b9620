#pragma once
// Starts the local stand-in service on a free loopback port for one test and
// stops it again.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace testsupport {

class StandinService
{
public:
    // The binary the build made (STANDIN_SERVICE_PATH).
    static QString defaultBinary();

    // Starts the binary with --port 0 and a temporary --data-dir, plus any
    // extra arguments, and waits (10 s at most) for its port.
    explicit StandinService(const QString& binary = defaultBinary(), const QStringList& extraArgs = {});
    ~StandinService();

    StandinService(const StandinService&) = delete;
    StandinService& operator=(const StandinService&) = delete;

    bool isRunning() const { return port_ > 0 && process_.state() == QProcess::Running; }
    int port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString baseUrl() const; // "http://127.0.0.1:<port>/"
    QString dataDir() const { return dataDir_.path(); }
    // What the service printed to stderr so far (for failure messages).
    QString errorOutput();

    // Blocking POST of a JSON body to /_control/<path>; the reply's JSON, or
    // an object with "error" when the call failed.
    nlohmann::json control(const std::string& path, const nlohmann::json& body = nlohmann::json::object());

private:
    // Ends the service with the process that started it, also when a test
    // aborts before any destructor runs.
    class ChildProcess : public QProcess
    {
    protected:
        void setupChildProcess() override;

    private:
        const qint64 parent_ = QCoreApplication::applicationPid();
    };

    ChildProcess process_;
    QTemporaryDir dataDir_;
    int port_ = -1;
};

} // namespace testsupport
