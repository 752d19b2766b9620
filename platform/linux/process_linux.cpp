#include "platform/process.h"

#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {
namespace {

// The environment programs are started with. Starting one reads the
// environment it is given while the program is made, and the search-path
// form of posix_spawn reads PATH in the child, which shares this process's
// memory; meanwhile another thread may change the live environment, whose
// array setenv reallocates and frees. So programs get a copy, taken on the
// thread that changes the environment.
struct Environment
{
    std::vector<std::string> entries;
    std::vector<char*> pointers; // into entries, null-ended
    bool hasPath = false;
    std::string path;
};

std::mutex g_environmentLock;
std::shared_ptr<const Environment> g_environment;

std::shared_ptr<const Environment> copyEnvironment()
{
    auto copy = std::make_shared<Environment>();
    for (char** entry = environ; entry && *entry; ++entry)
        copy->entries.emplace_back(*entry);
    for (std::string& entry : copy->entries) {
        copy->pointers.push_back(entry.data());
        if (!copy->hasPath && entry.compare(0, 5, "PATH=") == 0) {
            copy->hasPath = true;
            copy->path = entry.substr(5);
        }
    }
    copy->pointers.push_back(nullptr);
    return copy;
}

std::shared_ptr<const Environment> keptEnvironment()
{
    std::lock_guard<std::mutex> lock(g_environmentLock);
    return g_environment;
}

// Before main, while one thread runs: the environment the process began with.
const bool g_environmentTaken = [] {
    keep_environment();
    return true;
}();

// The file a bare program name means: the first executable file of that
// name in the folders of the copy's PATH, as execvp looks; "" when none.
std::string locate(const std::string& program, const Environment& environment)
{
    if (program.empty() || program.find('/') != std::string::npos)
        return program;
    const std::string path = environment.hasPath ? environment.path : "/bin:/usr/bin";
    size_t begin = 0;
    for (;;) {
        const size_t end = path.find(':', begin);
        const std::string dir = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat info;
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return file;
        if (end == std::string::npos)
            return {};
        begin = end + 1;
    }
}

} // namespace

void keep_environment()
{
    std::shared_ptr<const Environment> copy = copyEnvironment();
    std::lock_guard<std::mutex> lock(g_environmentLock);
    g_environment = std::move(copy);
}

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
        const std::shared_ptr<const Environment> environment = keptEnvironment();
        const std::string file = locate(program, *environment);
        if (file.empty()) {
            ::close(fds[1]);
            failLater();
            return;
        }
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
            error = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(),
                                const_cast<char* const*>(environment->pointers.data()));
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
                // Without a pidfd the end is awaited here, unless the
                // program was reaped already (by finish, which drains).
                if (pidfd_ < 0 && pid_ > 0)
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
        // Only this run's own program: a pid of 0 would wait for, and take
        // the end of, any other child of the process.
        if (pid_ <= 0)
            return;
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
