#include "NetWorkTest.h"

#include "service_config.h"

#include "platform/net.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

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
        [this] {
            process->kill();
            process->waitForFinished(1000);
            delete this;
        },
        Qt::BlockingQueuedConnection);
    own->quit();
    own->wait();
}

NetWorkTest::NetWorkTest(const QString& host, int intervalMs, QObject* parent)
    : QObject(parent), process(new QProcess(this)), timer(new QTimer(this)), host(host)
{
    qRegisterMetaType<NetWorkStatus>("NetWorkStatus");
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &NetWorkTest::onFinished);
    connect(process, &QProcess::errorOccurred, this, &NetWorkTest::onError);
    connect(timer, &QTimer::timeout, this, &NetWorkTest::runPing);
    timer->start(intervalMs);
}

void NetWorkTest::runPing()
{
    if (process->state() != QProcess::NotRunning) {
        // kill() only asks; without the wait the next start finds the old
        // run still there and never starts.
        process->kill();
        process->waitForFinished(1000);
    }
    platform::net::PingCommand command;
    if (!platform::net::ping_command(host.toStdString(), command)) {
        qDebug() << "ping: not a host name:" << host;
        emit sendNetWorkStatus(NetWorkGeneral);
        return;
    }
    QStringList arguments;
    for (const std::string& a : command.arguments)
        arguments << QString::fromStdString(a);
    process->start(QString::fromStdString(command.program), arguments, QIODevice::ReadWrite);
}

void NetWorkTest::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const QByteArray out = process->readAll();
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
