#include "platform/process.h"

#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {

bool start(const std::string& exe, const std::string& argument)
{
    return QProcess::startDetached(QString::fromStdString(exe), {QString::fromStdString(argument)});
}

namespace {

// posix_spawn (a vfork-like clone in glibc) instead of fork: a large client
// need not have its page tables copied, nor take copy-on-write faults
// afterwards, for each small program it starts. The end is seen through a
// pidfd and the output through its pipe, both on the caller's event loop.
class SpawnedRun final : public Run
{
public:
    explicit SpawnedRun(Done done) : done_(std::move(done)) {}

    ~SpawnedRun() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        closeAll();
    }

    bool running() const override { return !reported_; }

    void kill() override
    {
        if (reported_ || pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        finish();
    }

    void launch(const std::string& program, const std::vector<std::string>& arguments)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            failLater();
            return;
        }
        out_ = fds[0];
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Nothing else of this process's: its connections, files and pipes
        // stay here, whoever opened them and however.
        int error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The program starts with no signal blocked and a broken pipe ending
        // it, whatever this process set for itself.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        if (error == 0)
            error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            // glibc has reaped a child whose exec failed.
            failLater();
            return;
        }
        pid_ = pid;
        fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
        outNotifier_ = new QSocketNotifier(out_, QSocketNotifier::Read, &context_);
        QObject::connect(outNotifier_, &QSocketNotifier::activated, &context_, [this] { drain(); });
        pidfd_ = pidfd_open(pid_, 0);
        if (pidfd_ >= 0) {
            endNotifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, &context_);
            QObject::connect(endNotifier_, &QSocketNotifier::activated, &context_, [this] { finish(); });
        }
    }

private:
    void failLater()
    {
        closeAll();
        QMetaObject::invokeMethod(&context_, [this] { report(); }, Qt::QueuedConnection);
    }

    // Reads what the pipe holds now; at its end, the program has closed its
    // output (without a pidfd, its end is then awaited).
    void drain()
    {
        if (out_ < 0)
            return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n > 0) {
                result_.output.append(buffer, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                closeOutput();
                if (pidfd_ < 0)
                    finish();
            }
            return;
        }
    }

    void finish()
    {
        // Once it is reaped, all it wrote lies in the pipe.
        reap();
        drain();
        closeOutput();
        result_.started = true;
        report();
    }

    void reap()
    {
        int status = 0;
        pid_t r;
        do
            r = waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
        pid_ = 0;
        if (r > 0) {
            result_.normalExit = WIFEXITED(status);
            result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
        }
        closeEnd();
    }

    // Last thing done here: the owner may let this run go from `done`.
    void report()
    {
        reported_ = true;
        Done done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(result_);
    }

    void closeOutput()
    {
        if (outNotifier_) {
            delete outNotifier_;
            outNotifier_ = nullptr;
        }
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
    }

    void closeEnd()
    {
        if (endNotifier_) {
            delete endNotifier_;
            endNotifier_ = nullptr;
        }
        if (pidfd_ >= 0) {
            ::close(pidfd_);
            pidfd_ = -1;
        }
    }

    void closeAll()
    {
        closeOutput();
        closeEnd();
    }

    Done done_;
    RunResult result_;
    bool reported_ = false;
    pid_t pid_ = 0;
    int out_ = -1;
    int pidfd_ = -1;
    // Notifiers and queued calls live as long as the run.
    QObject context_;
    QSocketNotifier* outNotifier_ = nullptr;
    QSocketNotifier* endNotifier_ = nullptr;
};

} // namespace

std::unique_ptr<Run> Run::start(const std::string& program, const std::vector<std::string>& arguments, Done done)
{
    auto run = std::make_unique<SpawnedRun>(std::move(done));
    run->launch(program, arguments);
    return run;
}

} // namespace platform::process
