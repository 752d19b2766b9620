// Programs run with their output collected, through the real loader: real
// processes started, read, ended and reaped.
#include "platform/process.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using platform::process::Run;
using platform::process::RunResult;

int openFds()
{
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files).size());
}

struct Outcome
{
    std::optional<RunResult> result;
    int calls = 0;
};

std::unique_ptr<Run> start(Outcome& o, const std::string& program, const std::vector<std::string>& arguments)
{
    return Run::start(program, arguments, [&o](const RunResult& r) {
        o.result = r;
        ++o.calls;
    });
}

TEST(ProcessRun, OutputAndExitReachTheOwner)
{
    struct Case
    {
        const char* program;
        std::vector<std::string> arguments;
        bool normalExit;
        int exitCode;
        std::string output;
    };
    const std::string big(200000, 'x');
    const Case cases[] = {
        {"/bin/sh", {"-c", "echo; exit 3"}, true, 3, "\n"},
        {"/bin/sh", {"-c", "echo out; echo err >&2"}, true, 0, "out\n"},  // standard error dropped
        {"sh", {"-c", "printf '%s' \"$1\"", "sh", "a b;$(id)"}, true, 0, "a b;$(id)"},  // PATH, no shell between
        {"/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' x"}, true, 0, big},  // more than a pipe holds
        {"/bin/sh", {"-c", "echo before; kill -9 $$"}, false, SIGKILL, "before\n"},
        {"/bin/sh", {"-c", "read line; echo \"[$line]\""}, true, 0, "[]\n"},  // empty input, no wait
    };
    for (const Case& c : cases) {
        Outcome o;
        auto run = start(o, c.program, c.arguments);
        EXPECT_TRUE(run->running());
        ASSERT_TRUE(waitFor([&] { return o.calls > 0; }, 10000)) << c.arguments.back();
        EXPECT_FALSE(run->running());
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.result->started);
        EXPECT_EQ(o.result->normalExit, c.normalExit) << c.arguments.back();
        EXPECT_EQ(o.result->exitCode, c.exitCode) << c.arguments.back();
        EXPECT_EQ(o.result->output.size(), c.output.size()) << c.arguments.back();
        EXPECT_EQ(o.result->output, c.output) << c.arguments.back();
    }
}

TEST(ProcessRun, MissingProgramReportsFailureLater)
{
    for (const char* program : {"/nonexistent/program", "no-such-program-here", "/etc/hostname"}) {
        Outcome o;
        auto run = start(o, program, {"-x"});
        // Never from inside the start: the owner may not be ready for it.
        EXPECT_EQ(o.calls, 0);
        ASSERT_TRUE(waitFor([&] { return o.calls > 0; }, 5000)) << program;
        EXPECT_FALSE(o.result->started) << program;
        EXPECT_FALSE(run->running());
    }
}

// The owner goes while the program runs: the program is ended and reaped
// (no zombie left), no file stays open, and nothing is called back.
TEST(ProcessRun, DestroyedMidRunEndsAndReapsTheProgram)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    const int fdsBefore = openFds();
    Outcome o;
    auto run = start(o, "/bin/sh", {"-c", "echo $$ > " + pidFile.toStdString() + "; exec sleep 30"});
    ASSERT_TRUE(waitFor([&] { return QFile(pidFile).size() > 0; }, 5000));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().trimmed().toInt());
    f.close();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, 0), 0);
    run.reset();
    // A zombie still answers kill(pid, 0); a reaped process does not.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(openFds(), fdsBefore);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(o.calls, 0);
}

TEST(ProcessRun, KillReportsTheEndBeforeItReturns)
{
    QTemporaryDir dir;
    const QString mark = dir.filePath("mark");
    const int fdsBefore = openFds();
    Outcome o;
    auto run = start(o, "/bin/sh", {"-c", "echo started; : > " + mark.toStdString() + "; exec sleep 30"});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(mark); }, 5000));
    run->kill();
    ASSERT_EQ(o.calls, 1);
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(o.result->started);
    EXPECT_FALSE(o.result->normalExit);
    EXPECT_EQ(o.result->exitCode, SIGKILL);
    EXPECT_EQ(o.result->output, "started\n");
    run->kill();  // ended already: nothing more
    run.reset();
    waitFor([] { return false; }, 200);
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(openFds(), fdsBefore);
}

// Another program of this process runs on (as a browser engine's helpers
// do): ending a run waits for that run's program alone, never for any other
// child of the process, nor takes that child's end from its own run.
TEST(ProcessRun, EndingARunLeavesOtherChildrenAlone)
{
    QTemporaryDir dir;
    const std::string mark = dir.filePath("mark").toStdString();
    const QString otherEnded = dir.filePath("other_ended");
    Outcome other;
    auto otherRun = start(other, "/bin/sh", {"-c", "sleep 8; : > " + otherEnded.toStdString() + "; exit 7"});
    Outcome o;
    auto run = start(o, "/bin/sh", {"-c", ": > " + mark + "; exec sleep 30"});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(QString::fromStdString(mark)); }, 5000));
    run->kill();
    ASSERT_EQ(o.calls, 1);
    EXPECT_EQ(o.result->exitCode, SIGKILL);
    EXPECT_FALSE(QFile::exists(otherEnded)) << "the kill waited for another program";
    ASSERT_TRUE(waitFor([&] { return other.calls > 0; }, 60000));
    EXPECT_TRUE(other.result->started);
    EXPECT_TRUE(other.result->normalExit);
    EXPECT_EQ(other.result->exitCode, 7);
}

// Programs get the environment as it was kept, not as it is when they start
// (another thread may be changing it then), and are looked up on its PATH.
TEST(ProcessRun, ProgramsGetTheKeptEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile tool(dir.filePath("kept-env-tool"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\necho \"tool $MORVIK_KEPT ${MORVIK_ADDED-unset}\"\n");
        tool.close();
        tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    const auto output = [](const std::string& program, const std::vector<std::string>& arguments) {
        Outcome o;
        auto run = start(o, program, arguments);
        EXPECT_TRUE(waitFor([&] { return o.calls > 0; }, 10000));
        return o.result && o.result->started ? o.result->output : std::string("(not started)");
    };

    qputenv("MORVIK_KEPT", "before");
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + path);
    platform::process::keep_environment();
    qputenv("MORVIK_KEPT", "after");
    qputenv("MORVIK_ADDED", "late");
    qputenv("PATH", path);
    EXPECT_EQ(output("/bin/sh", {"-c", "echo \"$MORVIK_KEPT ${MORVIK_ADDED-unset}\""}), "before unset\n");
    EXPECT_EQ(output("kept-env-tool", {}), "tool before unset\n");

    // Kept again: now without the tool's folder on the path.
    platform::process::keep_environment();
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + path);
    EXPECT_EQ(output("kept-env-tool", {}), "(not started)");
    EXPECT_EQ(output("/bin/sh", {"-c", "echo \"$MORVIK_KEPT ${MORVIK_ADDED-unset}\""}), "after late\n");

    qputenv("PATH", path);
    qunsetenv("MORVIK_KEPT");
    qunsetenv("MORVIK_ADDED");
    platform::process::keep_environment();
}

// Nothing this process holds reaches the program but its own standard
// input, output and error: not a file nobody marked close-on-exec.
TEST(ProcessRun, TheProgramGetsOnlyItsStandardDescriptors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int plain = ::open(QFile::encodeName(dir.filePath("plain")).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(plain, 0);
    Outcome o;
    auto run = start(o, "/bin/sh", {"-c", "cd /proc/$$/fd && ls"});
    ASSERT_TRUE(waitFor([&] { return o.calls > 0; }, 10000));
    ::close(plain);
    ASSERT_TRUE(o.result->started);
    EXPECT_EQ(o.result->output, "0\n1\n2\n");
}

} // namespace
