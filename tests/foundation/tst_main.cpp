// The client itself, started as a user would, twice.
#include "temp_env.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString client() { return qEnvironmentVariable("MORVIK_BIN_DIR") + "/morvik32"; }

QByteArray readLog(const testsupport::TempEnv& env)
{
    QFile f(env.appDataDir() + "/log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cond())
            return true;
        QThread::msleep(50);
    }
    return cond();
}

class Client : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(client())) << client().toStdString();
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", env.root() + "/home");
        environment.insert("XDG_DATA_HOME", env.dataHome());
        environment.insert("XDG_RUNTIME_DIR", env.runtimeDir());
    }

    // `keepErrors`: standard error is kept for the test to read.
    std::unique_ptr<QProcess> start(bool keepErrors = false)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment);
        p->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        p->start(client(), QStringList());
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    void stop(QProcess& p)
    {
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    testsupport::TempEnv env;
    QProcessEnvironment environment;
};

TEST_F(Client, FirstStartLogsBannerAndBuildInformation)
{
    auto first = start();
    ASSERT_TRUE(waitFor([&] { return readLog(env).count("metainfo") >= 2; }, 15000)) << readLog(env).toStdString();
    const QByteArray log = readLog(env);
    EXPECT_TRUE(log.contains(QByteArray(75, '-') + "New instance" + QByteArray(75, '-') + "\r\n"));
    EXPECT_TRUE(log.contains("ULK_VERSION_CODE :  17121915"));
    EXPECT_TRUE(log.contains("ULK_VERSION_NAME :  1.0.0"));
    EXPECT_TRUE(log.contains("ULK_BRANCH_NAME  :  dorod"));
    EXPECT_TRUE(log.contains("ULK_CHANNEL_NAME :  dorod"));
    const int at = log.indexOf("ULK_COMMIT_ID    :  ");
    ASSERT_GE(at, 0);
    const QByteArray commit = log.mid(at + 20, 40);
    EXPECT_EQ(commit.size(), 40);
    for (char c : commit)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << commit.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    // The log holds what the user did: the owner's alone from its first line.
    const QFileInfo file(env.appDataDir() + "/log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
    stop(*first);
}

// libcurl and its tree of some thirty libraries are not loaded before the
// program starts: the first transfer loads them. The system's loader lists
// what it would map, and stops there.
TEST_F(Client, LibcurlIsNotAmongTheLibrariesLoadedAtStart)
{
    QProcess p;
    environment.insert("LD_TRACE_LOADED_OBJECTS", "1");
    p.setProcessEnvironment(environment);
    p.start(client(), QStringList());
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray mapped = p.readAllStandardOutput();
    ASSERT_TRUE(mapped.contains("libQt5Widgets.so.5")) << mapped.toStdString();
    EXPECT_FALSE(mapped.contains("libcurl")) << mapped.toStdString();
}

TEST_F(Client, SecondStartExitsWithOneAndWritesNothing)
{
    auto first = start();
    ASSERT_TRUE(waitFor([&] { return readLog(env).count("metainfo") >= 2; }, 15000));
    const QByteArray before = readLog(env);

    auto second = start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    // Only the first instance may have added lines since (its window coming back).
    const QByteArray after = readLog(env);
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count("New instance"), 1);
    EXPECT_EQ(after.count("metainfo"), 2);
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

TEST_F(Client, TwoStartsAtTheSameMomentLeaveOneRunning)
{
    auto a = start();
    auto b = start();
    // Exactly one of them gives way with exit code 1.
    const bool aDone = a->waitForFinished(8000);
    const bool bDone = b->waitForFinished(aDone ? 2000 : 8000);
    ASSERT_NE(aDone, bDone);
    QProcess& loser = aDone ? *a : *b;
    QProcess& winner = aDone ? *b : *a;
    EXPECT_EQ(loser.exitCode(), 1);
    EXPECT_EQ(winner.state(), QProcess::Running);
    EXPECT_TRUE(waitFor([&] { return readLog(env).count("New instance") == 1; }, 15000));
    stop(winner);

    // The lock of an ended instance does not block the next one.
    auto again = start();
    EXPECT_FALSE(again->waitForFinished(1500));
    stop(*again);
}

// A session folder or a shared lock folder that is not ours or not private
// is passed over with a word in the log; single instance still holds.
TEST_F(Client, UnusableLockFoldersAreSkippedAndSaidSo)
{
    const bool root = ::getuid() == 0;
    auto makeDir = [](const QString& dir, mode_t mode, uid_t owner) {
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), mode), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), owner, owner), 0);
    };
    struct Case {
        const char* name;
        std::function<void(const QString& base)> prepare; // may set XDG_RUNTIME_DIR
        const char* said;
    };
    const Case cases[] = {
        {"session folder open to others",
         [&](const QString& base) {
             makeDir(base + "/open", 0755, ::getuid());
             environment.insert("XDG_RUNTIME_DIR", base + "/open");
         },
         "is open to other users"},
        // Only root can hand a folder to someone else; a user sees the open one.
        {"shared folder of another user, or open",
         [&](const QString& base) {
             environment.remove("XDG_RUNTIME_DIR");
             makeDir(base + "/tmp/morvik-" + QString::number(::getuid()), root ? 0700 : 0777, root ? 65534 : ::getuid());
         },
         root ? "belongs to another user" : "is open to other users"},
    };
    const QProcessEnvironment plain = environment;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own data home, temporary folder and cache.
        const QString base = env.root() + "/case" + QString::number(++n);
        environment = plain;
        environment.insert("HOME", base + "/home");
        environment.insert("XDG_DATA_HOME", base + "/data");
        environment.insert("TMPDIR", base + "/tmp");
        environment.insert("XDG_CACHE_HOME", base + "/cache");
        QDir().mkpath(base + "/tmp");
        c.prepare(base);
        auto log = [&] {
            QFile f(base + "/data/MORVIK/log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        auto first = start(true);
        ASSERT_TRUE(waitFor([&] { return log().count("metainfo") >= 2 && log().contains("single-instance lock:"); }, 15000))
            << log().toStdString();
        EXPECT_TRUE(log().contains(c.said)) << log().toStdString();
        auto second = start();
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitCode(), 1);
        EXPECT_EQ(first->state(), QProcess::Running);
        stop(*first);
        EXPECT_TRUE(first->readAllStandardError().contains(c.said));
    }
}

TEST_F(Client, NoPrivateLockFolderAnywhereSaysWhyItCannotStart)
{
    // Files where the temporary folder and the cache would be.
    for (const char* name : {"/tmpfile", "/cachefile"}) {
        QFile f(env.root() + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", env.root() + "/tmpfile");
    environment.insert("XDG_CACHE_HOME", env.root() + "/cachefile/cache");
    auto p = start(true);
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 2); // not the 1 of another instance
    const QByteArray err = p->readAllStandardError();
    EXPECT_TRUE(err.contains("cannot start")) << err.toStdString();
    EXPECT_TRUE(readLog(env).contains("cannot start")) << readLog(env).toStdString();
}

} // namespace
