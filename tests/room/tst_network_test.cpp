// The line grade from the system ping: the grading of canned ping outputs
// and a fake ping program where the system's ping is looked for.
#include "foundation/NetWorkTest.h"
#include "platform/linux/ping_places.h"
#include "platform/net.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <csignal>

#include "wait_for.h"

#include <gtest/gtest.h>

namespace {

std::string iputils(int sent, int received, const QString& max)
{
    QString text = QString(
        "PING h (10.0.0.7) 56(84) bytes of data.\n\n--- h ping statistics ---\n"
        "%1 packets transmitted, %2 received, %3% packet loss, time 3004ms\n")
                       .arg(sent)
                       .arg(received)
                       .arg(100 * (sent - received) / sent);
    if (!max.isEmpty())
        text += QString("rtt min/avg/max/mdev = 0.051/0.070/%1/0.013 ms\n").arg(max);
    return text.toStdString();
}

TEST(PingGrade, GradesLossAndSlowestRoundTrip)
{
    struct Case
    {
        int exitCode;
        std::string output;
        int grade;
    };
    const std::string allLost = iputils(4, 0, QString());
    const Case cases[] = {
        {0, iputils(4, 4, "100.999"), 1},   // slowest 100 (truncated) is still best
        {0, iputils(4, 4, "101.000"), 2},   // 101 ms is no longer best
        {0, iputils(4, 4, "0.045"), 1},
        {0, iputils(4, 3, "299.9"), 2},     // one lost, fast enough
        {0, iputils(4, 3, "300.0"), 3},     // one lost, slow
        {0, iputils(4, 2, "1.0"), 3},       // two lost is bad however fast
        {1, allLost, 3},                    // everything lost: statistics, no round trips
        {1, iputils(4, 2, "1.0"), 3},       // the deadline exit still reads its figures
        {2, "ping: h: Name or service not known\n", 2},
        {0, "", 2},
        {0, "PING h\n4 paquets transmis, 4 reçus\n", 2},  // a language we cannot read
        {0, "4 packets transmitted, 4 packets received, 0% packet loss\n"
            "round-trip min/avg/max = 0.1/0.2/12.7 ms\n", 1},  // busybox wording
        {0, "3 packets transmitted, 4 received\nrtt min/avg/max/mdev = 1/1/1/0 ms\n", 2},  // nonsense counts
        {0, "4 packets transmitted, 4 received, +2 errors\n", 3},  // loss figure, no round trip
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::net::grade_run(true, c.exitCode, c.output), c.grade) << c.output;
    // A killed or crashed run is general whatever it printed.
    EXPECT_EQ(platform::net::grade_run(false, 0, iputils(4, 4, "1.0")), 2);
}

TEST(PingGrade, SummaryReadsLostAndTruncatedSlowest)
{
    const platform::net::PingSummary s = platform::net::read_ping_output(iputils(4, 1, "250.987"));
    EXPECT_TRUE(s.hasLoss);
    EXPECT_EQ(s.lost, 3);
    EXPECT_TRUE(s.hasSlowest);
    EXPECT_EQ(s.slowest, 250);
}

TEST(PingGrade, OnlyHostNamesReachTheArguments)
{
    platform::net::PingCommand c;
    ASSERT_TRUE(platform::net::ping_command("api.example.com", c));
    EXPECT_EQ(c.program.rfind('/'), c.program.size() - 5) << c.program;
    EXPECT_EQ(c.arguments, (std::vector<std::string>{"-c", "4", "-W", "1", "--", "api.example.com"}));
    EXPECT_TRUE(platform::net::ping_command("127.0.0.1", c));
    EXPECT_TRUE(platform::net::ping_command("::1", c));
    // A line feed at either end, also after an address, is no host.
    for (const char* bad : {"", "-f", "a;reboot", "host name", "a/b", "$(id)", "-c1", "api.example.com\n",
                            "127.0.0.1\n", "::1\n", "\napi.example.com", "api.example.com.\n"})
        EXPECT_FALSE(platform::net::ping_command(bad, c)) << bad;
}

// A script body that prints `output` and exits with `code`.
QString prints(const std::string& output, int code)
{
    return QString("cat <<'OUT'\n%1OUT\nexit %2").arg(QString::fromStdString(output)).arg(code);
}

// A folder with a fake "ping" that logs its arguments and then runs `body`.
class FakePing
{
public:
    explicit FakePing(const QString& body)
    {
        if (!body.isEmpty()) {
            QFile script(dir.filePath("ping"));
            script.open(QIODevice::WriteOnly);
            script.write(QString("#!/bin/sh\necho \"$$ $*\" >> '%1'\n%2\n").arg(logPath(), body).toUtf8());
            script.close();
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
        // The fake is the system's ping; without a fake there is none.
        platform::net::use_ping_folders({QFile::encodeName(dir.path()).toStdString()});
    }
    ~FakePing() { platform::net::use_ping_folders({}); }
    QString logPath() const { return dir.filePath("calls.log"); }
    QStringList calls() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir;
};

QList<int> statuses(const QSignalSpy& spy)
{
    QList<int> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).value<NetWorkStatus>();
    return out;
}

// The system's ping, by its full path: a "ping" first on the search path
// or in the current folder is never run.
TEST(PingGrade, TheSystemPingRunsNotOneOnTheSearchPath)
{
    platform::net::PingCommand c;
    ASSERT_TRUE(platform::net::ping_command("127.0.0.1", c));
    const std::vector<std::string> system = platform::net::system_ping_folders();
    EXPECT_NE(std::find(system.begin(), system.end(), c.program.substr(0, c.program.rfind('/'))), system.end())
        << c.program;

    QTemporaryDir planted;
    ASSERT_TRUE(planted.isValid());
    const QString log = planted.filePath("ran");
    QFile script(planted.filePath("ping"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\ntouch '%1'\n%2").arg(log, prints(iputils(4, 0, QString()), 1)).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    const QString savedDir = QDir::currentPath();
    qputenv("PATH", (planted.path() + ":").toUtf8() + savedPath);
    QDir::setCurrent(planted.path());
    {
        NetWorkTest test("127.0.0.1", 60000);
        QSignalSpy spy(&test, &NetWorkTest::sendNetWorkStatus);
        test.runPing();
        // Four echoes a second apart to this machine's own address.
        ASSERT_TRUE(spy.count() > 0 || spy.wait(15000));
        EXPECT_EQ(statuses(spy).first(), NetWorkBest);
    }
    QDir::setCurrent(savedDir);
    qputenv("PATH", savedPath);
    EXPECT_FALSE(QFile::exists(log)) << "the planted ping ran";
}

TEST(NetWorkTest, FakePingOutputsGradeTheLine)
{
    struct Case
    {
        QString body;
        int grade;
    };
    const Case cases[] = {
        {prints(iputils(4, 4, "12.5"), 0), 1},
        {prints(iputils(4, 0, QString()), 1), 3},
        {prints(iputils(4, 3, "450.2"), 0), 3},
        {"echo 'Paquets : envoyés = 4, reçus = 4, perdus = 0'\nexit 0", 2},  // unknown language
        {"echo 'ping: unknown host' >&2\nexit 2", 2},
        {QString(), 2},  // no ping on the system
    };
    for (const Case& c : cases) {
        FakePing fake(c.body);
        NetWorkTest test("service.example", 60000);
        QSignalSpy spy(&test, &NetWorkTest::sendNetWorkStatus);
        test.runPing();
        ASSERT_TRUE(spy.count() > 0 || spy.wait(5000)) << c.body.toStdString();
        EXPECT_EQ(statuses(spy).first(), c.grade) << c.body.toStdString();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(fake.calls().value(0).section(' ', 1), "-c 4 -W 1 -- service.example");
        }
    }
}

TEST(NetWorkTest, HangingPingIsKilledAndTheNextOneStarts)
{
    // exec: the kill reaches the hanging program itself.
    FakePing fake("exec sleep 30");
    NetWorkTest test("service.example", 400);
    QSignalSpy spy(&test, &NetWorkTest::sendNetWorkStatus);
    ASSERT_TRUE(waitFor([&] { return fake.calls().size() >= 1; }, 5000));
    // The first run hangs and is still there when the next tick comes.
    QTest::qWait(150);
    EXPECT_TRUE(test.pingRunning());
    EXPECT_TRUE(spy.isEmpty());
    // Every tick from now on kills the hanging run and starts the next one.
    QSignalSpy ticks(test.tickTimer(), &QTimer::timeout);
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 4; }, 5000));
    test.tickTimer()->stop();
    ASSERT_TRUE(waitFor([&] { return fake.calls().size() >= 1 + ticks.count(); }, 10000))
        << fake.calls().size() << " runs for " << ticks.count() << " ticks";
    const QStringList calls = fake.calls();
    EXPECT_NE(calls[0].section(' ', 0, 0), calls[1].section(' ', 0, 0));
    // Each killed run graded general.
    ASSERT_GE(spy.count(), ticks.count());
    for (int s : statuses(spy))
        EXPECT_EQ(s, 2);
    test.tickTimer()->stop();
}

// The test goes while its ping hangs: the program is ended and reaped, and
// no grade comes from the dead test.
TEST(NetWorkTest, DestroyedWhilePingRunsEndsTheProgram)
{
    FakePing fake("exec sleep 30");
    auto* test = new NetWorkTest("service.example", 60000);
    QObject receiver;
    int grades = 0;
    QObject::connect(test, &NetWorkTest::sendNetWorkStatus, &receiver, [&] { ++grades; });
    test->runPing();
    ASSERT_TRUE(waitFor([&] { return fake.calls().size() >= 1; }, 5000));
    ASSERT_TRUE(test->pingRunning());
    const pid_t pid = pid_t(fake.calls().value(0).section(' ', 0, 0).toInt());
    ASSERT_GT(pid, 0);
    delete test;
    // A zombie would still answer; a reaped process does not.
    EXPECT_EQ(::kill(pid, 0), -1);
    QTest::qWait(200);
    EXPECT_EQ(grades, 0);
}

TEST(NetWorkTest, TicksEveryIntervalFromConstruction)
{
    FakePing fake(prints(iputils(4, 4, "1.0"), 0));
    NetWorkTest test("service.example", 200);
    EXPECT_EQ(test.tickTimer()->interval(), 200);
    QSignalSpy spy(&test, &NetWorkTest::sendNetWorkStatus);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(spy.wait(3000));
    // The first ping starts one interval after construction, not at once.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_EQ(statuses(spy).first(), 1);
}

TEST(NetWorkTest, HostThatIsNotAHostNameNeverRunsAProgram)
{
    FakePing fake("exit 0");
    NetWorkTest test("-f;reboot", 60000);
    QSignalSpy spy(&test, &NetWorkTest::sendNetWorkStatus);
    test.runPing();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(statuses(spy).first(), 2);
    QTest::qWait(100);
    EXPECT_TRUE(fake.calls().isEmpty());
}

TEST(NetWorkTest, ProcessWideInstanceUsesTheFiveSecondTick)
{
    NetWorkTest* a = NetWorkTest::instance();
    EXPECT_EQ(a, NetWorkTest::instance());
    EXPECT_EQ(a->tickTimer()->interval(), 5000);
    EXPECT_TRUE(a->tickTimer()->isActive());
    EXPECT_EQ(a->parent(), nullptr);
}

// The client's own test runs on a thread of its own, so starting the ping
// program never costs the GUI thread; its grade still reaches a receiver on
// the GUI thread, queued, and the ticks go on.
TEST(NetWorkTest, OnItsOwnThreadTheGradeReachesTheGuiThread)
{
    FakePing fake(prints(iputils(4, 4, "1.0"), 0));
    NetWorkTest* test = NetWorkTest::startOnOwnThread("service.example", 200);
    QObject receiver;
    QList<QPair<int, bool>> seen; // grade, delivered on the GUI thread
    std::atomic<int> gradedOnGui{0};
    QObject::connect(test, &NetWorkTest::sendNetWorkStatus, &receiver, [&](NetWorkStatus s) {
        seen << qMakePair(int(s), QThread::currentThread() == qApp->thread());
    });
    QObject::connect(
        test, &NetWorkTest::sendNetWorkStatus, test,
        [&] {
            if (QThread::currentThread() == qApp->thread())
                ++gradedOnGui;
        },
        Qt::DirectConnection);
    EXPECT_NE(test->thread(), qApp->thread());
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }, 5000));
    EXPECT_EQ(seen[0], qMakePair(1, true));
    EXPECT_EQ(seen[1], qMakePair(1, true));
    // The pings were started and graded off the GUI thread.
    EXPECT_NE(test->thread(), qApp->thread());
    EXPECT_EQ(gradedOnGui, 0);
    EXPECT_EQ(fake.calls().value(0).section(' ', 1), "-c 4 -W 1 -- service.example");
    test->stop();
}

} // namespace
