#pragma once
// Grades the line to the service every few seconds from a run of the system
// ping against the API host: 1 best, 2 general, 3 bad.
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace platform::process {
class Run;
}

class QTimer;

enum NetWorkStatus { NetWorkBest = 1, NetWorkGeneral = 2, NetWorkBad = 3 };
Q_DECLARE_METATYPE(NetWorkStatus)

class NetWorkTest : public QObject
{
    Q_OBJECT
public:
    // The process-wide test against the API host; the first call starts it.
    static NetWorkTest* instance();

    // A test of its own against `host`, ticking every `intervalMs`.
    explicit NetWorkTest(const QString& host, int intervalMs = 5000, QObject* parent = nullptr);

    ~NetWorkTest() override;

    // A test like the above that runs on a thread of its own, so that the
    // GUI thread never waits for a ping program to start or to be ended. Its
    // grades reach receivers on other threads queued. Ended by stop().
    static NetWorkTest* startOnOwnThread(const QString& host, int intervalMs);
    // Ends a test made by startOnOwnThread, and its thread; waits for both.
    void stop();

    // Whether a ping program is running now.
    bool pingRunning() const;
    QTimer* tickTimer() const { return timer; }

signals:
    void sendNetWorkStatus(NetWorkStatus status);

public slots:
    void runPing();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);

private:
    // Ends and reaps a ping still running when the test goes.
    std::unique_ptr<platform::process::Run> run;
    QByteArray output;
    QTimer* timer = nullptr;
    QString host;
};
