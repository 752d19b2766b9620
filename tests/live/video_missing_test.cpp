// A missing live-video library: the binding shows the error box with the
// loader's message and ends the process with -1 (run in a child process).
#include "live_test_support.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(VideoMissingLibrary, ErrorBoxThenExitMinusOne)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QString::fromStdString(livetest::bin_dir() + "/live_video_missing_helper"),
                {"/nonexistent/libOpenNetStream.so"});
    ASSERT_TRUE(child.waitForStarted(5000));
    const bool finished = child.waitForFinished(20000);
    if (!finished) {
        child.kill();
        child.waitForFinished(2000);
    }
    ASSERT_TRUE(finished) << "the error box was never closed";
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 255) << out.toStdString(); // exit(-1)
    EXPECT_TRUE(out.contains(QStringLiteral("BOX title=载入OpenNetStream.dll失败\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains("TEXT=Cannot load library /nonexistent/libOpenNetStream.so")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString("ICON=%1\n").arg(static_cast<int>(3)))) << out.toStdString(); // Critical
    EXPECT_TRUE(out.contains("BUTTONS=1\n"));
    EXPECT_FALSE(out.contains("RETURNED"));
}

} // namespace
