#include "NetWorkTest.h"

#include "service_config.h"

#include "platform/net.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <utility>

NetWorkTest* NetWorkTest::instance()
{
    static NetWorkTest* test = [] {
        NetWorkTest* t = startOnOwnThread(QUrl(util::service::value(util::service::kApiBase)).host(), 5000);
        // Its thread ends with the application, not after it.
        qAddPostRoutine([] { instance()->stop(); });
        return t;
    }();
    return test;
}

NetWorkTest* NetWorkTest::startOnOwnThread(const QString& host, int intervalMs)
{
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("network test"));
    auto* test = new NetWorkTest(host, intervalMs, nullptr);
    // The timer, already running, and the process go along.
    test->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return test;
}

void NetWorkTest::stop()
{
    QThread* own = thread();
    if (own == QThread::currentThread() || own == qApp->thread())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] { delete this; },
        Qt::BlockingQueuedConnection);
    own->quit();
    own->wait();
}

NetWorkTest::NetWorkTest(const QString& host, int intervalMs, QObject* parent)
    : QObject(parent), timer(new QTimer(this)), host(host)
{
    qRegisterMetaType<NetWorkStatus>("NetWorkStatus");
    // The pings get the environment as it is now, on the thread that makes
    // the test: they may start on another thread while this one changes it.
    platform::process::keep_environment();
    connect(timer, &QTimer::timeout, this, &NetWorkTest::runPing);
    timer->start(intervalMs);
}

NetWorkTest::~NetWorkTest() = default;

bool NetWorkTest::pingRunning() const
{
    return run && run->running();
}

void NetWorkTest::runPing()
{
    // The old run is ended and reported before the next one starts.
    if (run)
        run->kill();
    platform::net::PingCommand command;
    if (!platform::net::ping_command(host.toStdString(), command)) {
        qDebug() << "ping: not a host name:" << host;
        emit sendNetWorkStatus(NetWorkGeneral);
        return;
    }
    // A process that could not start, or was killed, reports as a QProcess
    // would: an error, and for the killed one a crash exit after it.
    run = platform::process::Run::start(
        command.program, command.arguments, [this](const platform::process::RunResult& r) {
            QMetaObject::invokeMethod(this, [this, r] {
                if (!r.started) {
                    onError(QProcess::FailedToStart);
                    return;
                }
                if (!r.normalExit)
                    onError(QProcess::Crashed);
                output = QByteArray::fromStdString(r.output);
                onFinished(r.exitCode, r.normalExit ? QProcess::NormalExit : QProcess::CrashExit);
            });
        });
}

void NetWorkTest::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const QByteArray out = std::exchange(output, QByteArray());
    const platform::net::PingSummary summary = platform::net::read_ping_output(out.toStdString());
    if (summary.hasLoss && summary.hasSlowest)
        qDebug() << "lost package:" << summary.lost << " slowest time:" << summary.slowest;
    emit sendNetWorkStatus(
        NetWorkStatus(platform::net::grade_run(exitStatus == QProcess::NormalExit, exitCode, out.toStdString())));
}

void NetWorkTest::onError(QProcess::ProcessError error)
{
    qDebug() << "QProcess error:" << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    emit sendNetWorkStatus(NetWorkGeneral);
}
