// The service a test starts ends with the test, also when the test aborts
// before any destructor runs.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <httplib.h>

#include <csignal>
#include <sys/types.h>

#ifndef ABORT_HELPER_PATH
#define ABORT_HELPER_PATH ""
#endif

namespace {

// Gone or a zombie waiting for its new parent to reap it.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

TEST(StandinServiceLife, EndsWhenTheTestAborts)
{
    // The helper cannot clean up after itself: its temporary folders go here.
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(ABORT_HELPER_PATH), QStringList());
    ASSERT_TRUE(helper.waitForStarted(5000));
    ASSERT_TRUE(helper.waitForFinished(15000));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
    const QList<QByteArray> fields = helper.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(fields.size(), 2) << helper.readAllStandardError().toStdString();
    const qint64 pid = fields[0].toLongLong();
    const int port = fields[1].toInt();
    ASSERT_GT(pid, 0);
    ASSERT_GT(port, 0);

    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = processGone(pid);
        if (!gone)
            QThread::msleep(100);
    }
    if (!gone)
        ::kill(static_cast<pid_t>(pid), SIGKILL); // leave nothing behind either way
    EXPECT_TRUE(gone) << "the service outlived the aborted test";

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    EXPECT_FALSE(client.Post("/_control/reset", "{}", "application/json")) << "the port still answers";
}

} // namespace
