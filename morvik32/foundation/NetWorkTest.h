#pragma once
// Grades the line to the service every few seconds from a run of the system
// ping against the API host: 1 best, 2 general, 3 bad.
#include <QObject>
#include <QProcess>
#include <QString>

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

    // A test like the above that runs on a thread of its own: starting the
    // ping program costs its caller a fork of the whole client every tick,
    // which this keeps off the GUI thread. Its grades reach receivers on
    // other threads queued. Ended by stop().
    static NetWorkTest* startOnOwnThread(const QString& host, int intervalMs);
    // Ends a test made by startOnOwnThread, and its thread; waits for both.
    void stop();

    QProcess* pingProcess() const { return process; }
    QTimer* tickTimer() const { return timer; }

signals:
    void sendNetWorkStatus(NetWorkStatus status);

public slots:
    void runPing();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);

private:
    QProcess* process = nullptr;
    QTimer* timer = nullptr;
    QString host;
};
