// The start-up's screen-scaling question as a person answers it: the box is
// found on the X server and answered with the keyboard (runs under Xvfb).
// Each answer is a test of its own on a display of its own: under load a
// key that xdotool typed was at times still held on the server after
// xdotool ended, and its repeats answered the next box there.
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers the question with `key`; `stored` is what the probe prints after
// ("<interfacezoom> <interfacezoomTips>"), `zoom` the settings file's value.
void answer(const char* key, const char* stored, const char* zoom)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("QT_SCALE_FACTOR", "1.25");
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(qEnvironmentVariable("MORVIK_BIN_DIR") + "/prompt_probe", QStringList());
    ASSERT_TRUE(probe.waitForStarted(10000));
    // The box may not take the focus at the first try.
    for (int attempt = 0; attempt < 3 && probe.state() != QProcess::NotRunning; ++attempt) {
        QProcess typing;
        typing.start("xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--name", "^Quillora$",
                                 "windowfocus", "--sync", "key", key});
        if (!typing.waitForFinished(10000))
            typing.kill();
        typing.waitForFinished(1000);
        probe.waitForFinished(3000);
    }
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished(5000);
        FAIL() << "the question was never answered";
    }
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toStdString(), stored);
    QSettings ini(data.path() + "/MORVIK/globalconfig.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("SETTING/interfacezoom").toString().toStdString(), zoom);
    EXPECT_EQ(ini.value("SETTING/interfacezoomTips").toString().toStdString(), "false");

    // Asked once only: the next start shows no box and keeps the answer.
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(qEnvironmentVariable("MORVIK_BIN_DIR") + "/prompt_probe", QStringList());
    ASSERT_TRUE(again.waitForFinished(10000)) << "a second start asked again";
    EXPECT_EQ(QString::fromUtf8(again.readAllStandardOutput()).trimmed().toStdString(), stored);
}

// OK is the box's default button.
TEST(ScalingQuestion, OkFollowsTheSystemsScaling) { answer("Return", "1 0", "true"); }

TEST(ScalingQuestion, CancelKeepsTheWindowUnscaled) { answer("Escape", "0 0", "false"); }

} // namespace
