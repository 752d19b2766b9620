/*
 * Tests the helpers in morvik::startup directly: log pruning by age, the banner added to a day's
 * log, and the once-only scaling question with an injected asker in place of the box. The last
 * test starts one scaling_probe process per answer, so that the QT_SCALE_FACTOR in its environment
 * is there when its Qt application starts.
 */
#include "foundation/config.h"
#include "mainwindow/startup.h"
#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Writes one byte, flushes it, and only then sets the modification time, so no later write of
// buffered data moves the age the pruner sees.
void touch(const QString& path, const QDateTime& modified)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    f.setFileTime(modified, QFileDevice::FileModificationTime);
}

TEST(Startup, PrunesLogsOlderThanTenWholeDays)
{
    testsupport::TempEnv env;
    const QString dir = env.root() + "/log";
    QDir().mkpath(dir);
    // A fixed "now" is passed to pruneLogs, so the file ages do not depend on the clock when the
    // test runs.
    const QDateTime now(QDate(2026, 12, 12), QTime(12, 0));
    touch(dir + "/today.log", now);
    touch(dir + "/ten.log", now.addDays(-10));
    touch(dir + "/eleven.log", now.addDays(-11));
    touch(dir + "/old.txt", now.addDays(-40));
    QDir().mkpath(dir + "/folder.log"); // a folder is never removed
    auto byModified = [](const QFileInfo& info) { return info.lastModified(); };
    // Two files go, eleven.log and old.txt. ten.log, at exactly ten days, stays, so only files
    // older than ten whole days are removed. old.txt shows that the extension does not protect a
    // file.
    EXPECT_EQ(morvik::startup::pruneLogs(dir, now, 10, byModified), 2);
    QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"folder.log", "ten.log", "today.log"}));
}

TEST(Startup, BannerIsAppended)
{
    testsupport::TempEnv env;
    const QString file = env.root() + "/2026-12-12.log";
    ASSERT_TRUE(morvik::startup::writeStartBanner(file));
    ASSERT_TRUE(morvik::startup::writeStartBanner(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Three CRLF pairs, 75 dashes, "New instance", 75 dashes and one CRLF. Two calls give the
    // banner twice, so the file is appended to and not rewritten.
    const QByteArray banner = "\r\n\r\n\r\n" + QByteArray(75, '-') + "New instance" + QByteArray(75, '-') + "\r\n";
    EXPECT_EQ(f.readAll(), banner + banner);
    // The banner may be the first writer of the day's log: owner only.
    EXPECT_EQ(QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              QFileDevice::Permissions());
    // The folder is not created for the file: a path in a missing directory gives false.
    EXPECT_FALSE(morvik::startup::writeStartBanner(env.root() + "/missing-dir/x.log"));
}

// One process, one settings file: the cases run in order on it.
TEST(Startup, ScalingPromptAskedOnceOnlyOnScaledScreens)
{
    testsupport::TempEnv env;
    // setting::instance() is one object for the whole process, so the three calls below share its
    // state, and their order matters.
    auto* s = util::config::setting::instance();
    int asked = 0;

    env.set("QT_SCALE_FACTOR", "1");
    // At scale 1 the asker is never called, and interfacezoomTips stays true.
    morvik::startup::askScreenScaling([&] { ++asked; return false; });
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(s->interfacezoomTips);

    env.set("QT_SCALE_FACTOR", "1.25");
    // At 1.25 the asker runs once. Its answer, false, is stored as interfacezoom false, and tips
    // is set to false, both in memory and in the ini.
    morvik::startup::askScreenScaling([&] { ++asked; return false; });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(s->interfacezoomTips);
    EXPECT_FALSE(s->interfacezoom);
    QSettings ini(env.appDataDir() + "/globalconfig.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("SETTING/interfacezoomTips").toString(), "false");
    EXPECT_EQ(ini.value("SETTING/interfacezoom").toString(), "false");

    // Tips is already false, so the asker is not called, even though it would answer true.
    morvik::startup::askScreenScaling([&] { ++asked; return true; });
    EXPECT_EQ(asked, 1);
}

// The answer "no scaling" must draw unscaled even when the environment asks
// Qt for a scale factor; "follow" keeps it.
TEST(Startup, NoScalingAnswerGivesPixelRatioOne)
{
    testsupport::TempEnv env;
    struct Case { const char* answer; QString ratio; };
    const Case cases[] = {
        {"none", "1"},
        {"follow", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Both answers get QT_SCALE_FACTOR 2. Only "none" must bring the device pixel ratio down
        // to 1.
        e.insert("QT_SCALE_FACTOR", "2");
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(qEnvironmentVariable("MORVIK_BIN_DIR") + "/scaling_probe", {c.answer});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), c.ratio);
    }
}

} // namespace
