/*
 * Drives the session store through a separate probe process, one process per step, so every value
 * read back has gone through the settings file and not through memory. The tests also open the
 * globalconfig.ini under env.appDataDir() directly to check what was stored under WECHAT/sid.
 */
#include "temp_env.h"

#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

QString probe() { return qEnvironmentVariable("MORVIK_BIN_DIR") + "/foundation_probe"; }

// Expects each probe to finish within 10 s with exit code 0, and returns its standard output
// untrimmed, so the expected texts carry no newline.
QString run(const QStringList& args)
{
    QProcess p;
    p.start(probe(), args);
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(Session, SurvivesARestart)
{
    testsupport::TempEnv env;
    EXPECT_EQ(run({"has-sid"}), "0");
    run({"set-sid", "会话-äöü-42"});
    EXPECT_EQ(run({"sid"}), "会话-äöü-42");
    EXPECT_EQ(run({"has-sid"}), "1");
    QSettings ini(env.appDataDir() + "/globalconfig.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("WECHAT/sid").toString(), "会话-äöü-42");
}

TEST(Session, EmptySidLogsOut)
{
    testsupport::TempEnv env;
    run({"set-sid", "abc"});
    run({"set-sid", ""});
    EXPECT_EQ(run({"has-sid"}), "0");
    QSettings ini(env.appDataDir() + "/globalconfig.ini", QSettings::IniFormat);
    // Logging out writes an empty sid and keeps the key; it does not remove it.
    EXPECT_TRUE(ini.contains("WECHAT/sid"));
    EXPECT_EQ(ini.value("WECHAT/sid").toString(), "");
}

TEST(Session, ClearForgetsInMemoryOnly)
{
    testsupport::TempEnv env;
    run({"set-sid", "keep-me"});
    // Nothing to delete while the path is empty: false, and the sid is gone
    // from memory only.
    EXPECT_EQ(run({"clear"}), "0|");
    // A fresh process reads the sid back from the file, so the clear in the process before left
    // the stored value in place.
    EXPECT_EQ(run({"sid"}), "keep-me");
}

} // namespace
