/*
 * Exercises the platform layer against real files, sockets, threads and libraries: the
 * single-instance lock and the restore and micro-client sockets in the per-user runtime folder,
 * the choice of that folder and its fallbacks, the allocator's pool cap, Xft dpi parsing,
 * libraries opened by name, the lazy libcurl loader and the search for sound output. Most tests
 * build a testsupport::TempEnv and compare results against the folders it names, so each runs on
 * its own environment. The libcurl loader is process-wide state: its test first asserts nothing
 * has loaded it yet, so it depends on no earlier test in the same process calling
 * platform::curl_library::get().
 */
#include "platform/curl_library.h"
#include "platform/instance.h"
#include "platform/library.h"
#include "platform/os.h"
#include "platform/linux/runtime.h"
#include "platform/linux/sound_places.h"
#include "platform/linux/xresources.h"
#include "platform/paths.h"
#include "temp_env.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <malloc.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs this thread's event loop until done() holds or ms have passed, because QLocalServer and
// QLocalSocket signals are only delivered while events are processed here. It does not report a
// timeout; callers check their own condition afterwards.
void spin(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Both locks share one name inside one process, so the second must fail even though its holder is
// the same process; acquire() order matters, since the first caller wins.
TEST(Instance, OnlyOneHolderAndTheLockLivesInTheRuntimeFolder)
{
    testsupport::TempEnv env;
    platform::instance::InstanceLock first("win-app-test");
    platform::instance::InstanceLock second("win-app-test");
    EXPECT_TRUE(first.acquire());
    EXPECT_FALSE(second.acquire());
    // The lock file is the name plus ".lock", placed directly in the runtime folder.
    EXPECT_TRUE(QFileInfo::exists(env.runtimeDir() + "/win-app-test.lock"));
}

TEST(Instance, ALaterStartBringsTheFirstWindowBack)
{
    testsupport::TempEnv env;
    int restored = 0;
    // The callback increments a plain int that spin() reads on this thread.
    platform::instance::RestoreListener listener("win-app-test", [&] { ++restored; });
    ASSERT_TRUE(listener.listening());
    // The second instance asks from outside the first one's event loop.
    std::atomic<bool> sent{false};
    std::thread second([&] { sent = platform::instance::request_restore("win-app-test"); });
    spin([&] { return restored > 0; });
    // Joined only after spin(); if spin() timed out, join() waits until request_restore gives up.
    second.join();
    EXPECT_TRUE(sent);
    // One request must produce exactly one restore, not one per connection event or per byte read.
    EXPECT_EQ(restored, 1);
    // The socket is private to the user.
    EXPECT_EQ(QFileInfo(env.runtimeDir() + "/win-app-test.sock").permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFileDevice::Permissions());
}

TEST(Instance, NoListenerNoRestore)
{
    testsupport::TempEnv env;
    // Nothing listens under this name in the fresh runtime folder, so the request reports failure
    // instead of waiting.
    EXPECT_FALSE(platform::instance::request_restore("nobody-here"));
}

TEST(MicroClient, GetsTheMessageWhenItListensAndNothingOtherwise)
{
    testsupport::TempEnv env;
    // With no server yet, the notification fails; the value 1025 is what a listening server later
    // reads back as a qint32.
    EXPECT_FALSE(platform::instance::notify_micro_client("morvik-micro", "Quillora微端", 1025, 100));

    QLocalServer micro;
    // The server listens at runtime folder plus name, which is where notify_micro_client must look
    // for it.
    ASSERT_TRUE(micro.listen(env.runtimeDir() + "/morvik-micro"));
    qint32 received = 0;
    QObject::connect(&micro, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = micro.nextPendingConnection();
        // Reads one qint32 per readyRead; the loop below stops once a non-zero value has arrived.
        QObject::connect(s, &QLocalSocket::readyRead, [s, &received] {
            QDataStream in(s);
            in >> received;
        });
    });
    std::atomic<bool> delivered{false};
    std::thread client([&] { delivered = platform::instance::notify_micro_client("morvik-micro", "Quillora微端", 1025, 1000); });
    spin([&] { return received != 0; });
    client.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(received, 1025);
}

TEST(RuntimeFolder, FallsBackToAPrivateFolderPerUser)
{
    testsupport::TempEnv env;
    // An empty XDG_RUNTIME_DIR is treated as no session folder, forcing the fallback under TMPDIR.
    env.set("XDG_RUNTIME_DIR", "");
    // Inside the test's own folder, so that nothing is left behind.
    const QString tmp = env.root() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(tmp));
    env.set("TMPDIR", QFile::encodeName(tmp));
    const std::string dir = platform::paths::runtime_dir();
    ASSERT_FALSE(dir.empty());
    // The fallback is TMPDIR/morvik-<uid>; for uid 1000 that is tmp/morvik-1000.
    EXPECT_EQ(QString::fromStdString(dir), tmp + "/morvik-" + QString::number(::getuid()));
    EXPECT_EQ(QFileInfo(QString::fromStdString(dir)).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
}

// Where the lock and the sockets go when the session folder cannot be used.
struct RuntimeChoice
{
    // env is declared before tmp, cache and shared, so it is built first and the body can use its
    // root. The cache folder is not created here: the Cache cases expect runtime_dir to make
    // cache/morvik-runtime itself, and makeFile(cache) is how a case blocks that.
    RuntimeChoice()
    {
        tmp = env.root() + "/tmp";
        cache = env.root() + "/cache";
        QDir().mkpath(tmp);
        env.set("TMPDIR", QFile::encodeName(tmp));
        env.set("XDG_CACHE_HOME", QFile::encodeName(cache));
        shared = tmp + "/morvik-" + QString::number(::getuid());
    }

    // Uses lstat so a symbolic link to a private folder does not count; (mode & 077) == 0 means no
    // permission bits at all for group or others.
    static bool isPrivate(const QString& dir)
    {
        struct stat st{};
        return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }

    // chown to the caller's own uid is allowed for any user; handing the folder to another uid
    // only works as root, hence the needsRoot cases. A failed ASSERT here only leaves this helper,
    // not the test.
    static void makeDir(const QString& dir, mode_t mode, uid_t owner = ::getuid())
    {
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), mode), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), owner, owner), 0);
    }

    static void makeFile(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    testsupport::TempEnv env;
    QString tmp, cache, shared;
};

TEST(RuntimeFolder, NeverOneThatIsNotOursOrNotPrivate)
{
    const bool root = ::getuid() == 0;
    const uid_t other = 65534; // nobody
    enum Where { Xdg, Shared, Cache, Fresh };
    struct Case {
        const char* name;
        std::function<void(RuntimeChoice&)> prepare; // may set XDG_RUNTIME_DIR
        Where where;
        const char* note; // a piece of the note; "" = no note
        // needsRoot marks cases that chown to another user; needsUser marks cases that rely on
        // permission bits root ignores.
        bool needsRoot = false, needsUser = false;
    };
    auto xdg = [](RuntimeChoice& t, const QString& dir) { t.env.set("XDG_RUNTIME_DIR", QFile::encodeName(dir)); };
    // The expected order of choices is the session folder, then TMPDIR/morvik-<uid>, then
    // XDG_CACHE_HOME/morvik-runtime, then a fresh folder named after the shared one plus a suffix;
    // each note names why an earlier choice was passed over.
    const Case cases[] = {
        {"session folder", [&](RuntimeChoice& t) { xdg(t, t.env.runtimeDir()); }, Xdg, ""},
        {"no session folder", [&](RuntimeChoice& t) { xdg(t, ""); }, Shared, ""},
        {"session folder is a file", [&](RuntimeChoice& t) { RuntimeChoice::makeFile(t.env.root() + "/f"); xdg(t, t.env.root() + "/f"); },
         Shared, "is not a folder"},
        {"session folder missing", [&](RuntimeChoice& t) { xdg(t, t.env.root() + "/gone"); }, Shared, "cannot be used"},
        {"session folder open", [&](RuntimeChoice& t) { RuntimeChoice::makeDir(t.env.root() + "/open", 0755); xdg(t, t.env.root() + "/open"); },
         Shared, "is open to other users"},
        {"session folder of another user",
         [&](RuntimeChoice& t) { RuntimeChoice::makeDir(t.env.root() + "/theirs", 0700, other); xdg(t, t.env.root() + "/theirs"); }, Shared,
         "belongs to another user", true},
        {"session folder not writable",
         [&](RuntimeChoice& t) { RuntimeChoice::makeDir(t.env.root() + "/ro", 0500); xdg(t, t.env.root() + "/ro"); }, Shared,
         "is not writable", false, true},
        {"shared name taken by another user", [&](RuntimeChoice& t) { xdg(t, ""); RuntimeChoice::makeDir(t.shared, 0700, other); }, Cache,
         "belongs to another user", true},
        {"shared name ours but open", [&](RuntimeChoice& t) { xdg(t, ""); RuntimeChoice::makeDir(t.shared, 0777); }, Cache,
         "is open to other users"},
        {"shared name is a link",
         [&](RuntimeChoice& t) {
             xdg(t, "");
             RuntimeChoice::makeDir(t.env.root() + "/target", 0700);
             // The link points to a private folder of ours, so only an lstat-style check rejects
             // it.
             ASSERT_TRUE(QFile::link(t.env.root() + "/target", t.shared));
         },
         Cache, "is a link"},
        {"shared name and cache both unusable",
         [&](RuntimeChoice& t) {
             xdg(t, "");
             RuntimeChoice::makeDir(t.shared, 0777);
             // A file where the cache folder should be makes cache/morvik-runtime impossible,
             // leaving only the fresh folder.
             RuntimeChoice::makeFile(t.cache);
         },
         Fresh, "will not be noticed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.needsRoot && !root) || (c.needsUser && root))
            continue; // only root can hand a folder to another user; root writes anywhere
        // A new RuntimeChoice per case gives each case a new TempEnv, so no folder or variable
        // from an earlier case carries over.
        RuntimeChoice t;
        c.prepare(t);
        std::string note;
        // runtime_dir fills note with the reason an earlier place was skipped; an empty note is
        // required when nothing was skipped.
        const QString dir = QString::fromStdString(platform::paths::runtime_dir(&note));
        switch (c.where) {
        case Xdg: EXPECT_EQ(dir, t.env.runtimeDir()); break;
        case Shared: EXPECT_EQ(dir, t.shared); break;
        case Cache: EXPECT_EQ(dir, t.cache + "/morvik-runtime"); break;
        // The fresh folder's suffix is not predictable, so only its prefix is checked.
        case Fresh: EXPECT_TRUE(dir.startsWith(t.shared + "-")) << dir.toStdString(); break;
        }
        EXPECT_TRUE(RuntimeChoice::isPrivate(dir)) << dir.toStdString();
        if (*c.note)
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        else
            EXPECT_EQ(note, "");

        // Two locks in the chosen folder: the second sees the first.
        platform::instance::InstanceLock first("win-app-choice"), second("win-app-choice");
        // The lock must land in the folder just chosen, and a second holder there is reported as
        // HeldByAnother, not Failed.
        EXPECT_EQ(first.try_acquire(), platform::instance::InstanceLock::Outcome::Acquired);
        EXPECT_EQ(second.try_acquire(), platform::instance::InstanceLock::Outcome::HeldByAnother);
        EXPECT_TRUE(QFileInfo::exists(dir + "/win-app-choice.lock"));
    }
}

TEST(RuntimeFolder, NoPrivateFolderAnywhereIsAFailureNotAnotherInstance)
{
    // TMPDIR is a file, so nothing can be made under it, and the cache is a file too, so no
    // private folder exists anywhere.
    RuntimeChoice t;
    t.env.set("XDG_RUNTIME_DIR", "");
    // A file where the temporary folder and the cache should be.
    RuntimeChoice::makeFile(t.env.root() + "/tmpfile");
    t.env.set("TMPDIR", QFile::encodeName(t.env.root() + "/tmpfile"));
    RuntimeChoice::makeFile(t.cache);
    platform::instance::InstanceLock lock("win-app-choice");
    // Failed is kept apart from HeldByAnother, so callers can tell an unusable system from a
    // running instance.
    EXPECT_EQ(lock.try_acquire(), platform::instance::InstanceLock::Outcome::Failed);
    EXPECT_NE(lock.note().find("no private folder"), std::string::npos) << lock.note();
    // With no folder, acquire(true) reports success and acquire(false) reports failure; the
    // argument alone decides.
    EXPECT_TRUE(lock.acquire(true));
    EXPECT_FALSE(lock.acquire(false));
}

// Counts the allocator's pools, as its own report lists them.
int allocator_arenas()
{
    // open_memstream grows a buffer as malloc_info writes its XML report; fclose flushes it and
    // sets text and size, and the buffer must then be freed by the caller. Each pool appears as
    // one "<heap nr=" element; -1 means the stream could not be opened.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const int count = QByteArray(text, int(size)).count("<heap nr=");
    std::free(text);
    return count;
}

TEST(Allocator, ThreadsShareTheCappedPools)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test body at once.
    GTEST_SKIP() << "the sanitizer's own allocator has no such pools";
#endif
    const int before = allocator_arenas();
    ASSERT_GE(before, 1);
    // A cap of 2 is accepted; a cap of 0 is refused at the end of the test.
    ASSERT_TRUE(platform::os::limit_allocator_arenas(2));
    // Threads that allocate at once each take a pool of their own unless
    // the cap holds; more of them than pools left by ended threads.
    const int kThreads = before + 8;
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // volatile keeps the allocation from being optimised away; each block stays live until
            // release, so all threads hold memory at once.
            void* volatile p = std::malloc(4096);
            ++ready;
            while (!release)
                std::this_thread::yield();
            std::free(p);
        });
    // Busy-waits until every thread has allocated, so the count below is taken while all blocks
    // are live.
    while (ready < kThreads)
        std::this_thread::yield();
    const int during = allocator_arenas();
    release = true;
    for (std::thread& t : threads)
        t.join();
    // Pools that existed before the cap are not removed, so the bound is the larger of the earlier
    // count and the cap: before = 5 allows 5, before = 1 allows 2.
    EXPECT_LE(during, std::max(before, 2));
    EXPECT_FALSE(platform::os::limit_allocator_arenas(0));
}

TEST(Scaling, XftDpiFromTheResourceDatabase)
{
    struct Case { std::string resources; int percent; };
    // The percentage is dpi * 100 / 96: 144 gives 150, 120 gives 125, 168 gives 175. Spaces around
    // the name and colon, a decimal value, other lines around it and a missing final newline are
    // accepted; an empty value, text, zero, a negative number, a longer name or a wildcard name
    // give 0.
    const Case cases[] = {
        {"Xft.dpi:\t96\n", 100},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 150},
        {"Xft.dpi: 120.0", 125},
        {"  Xft.dpi :\t192\n", 200},
        {"Xft.dpi:\t168", 175},
        {"", 0},
        {"Xft.dpi:\t", 0},
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\t-96\n", 0},
        {"Xft.dpis:\t144\n", 0},
        {"*dpi:\t144\n", 0},
        {"Xcursor.size:\t24\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::os::xft_dpi_percent(c.resources), c.percent) << c.resources;
}

// Libraries opened while the program runs: found by file name as the
// system's loader finds a program's own, entries resolved by name.
TEST(Library, OpensByNameResolvesEntriesAndSaysWhyNot)
{
    struct Case
    {
        std::string name;
        const char* entry;
        bool opens;
        bool resolves;
    };
    const Case cases[] = {
        {"libc.so.6", "getpid", true, true},
        {"libc.so.6", "no_such_entry_anywhere", true, false},
        {platform::curl_library::default_name(), "curl_easy_perform", true, true},
        {"libmorvik-missing.so.7", "getpid", false, false},
    };
    for (const Case& c : cases) {
        std::string error;
        // error is filled only on failure; for a missing library it must contain the name asked
        // for.
        void* handle = platform::library::open(c.name, &error);
        EXPECT_EQ(handle != nullptr, c.opens) << c.name;
        EXPECT_EQ(error.empty(), c.opens) << c.name << ": " << error;
        if (!c.opens) {
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
        // The missing-library case passes a null handle here, so resolve must return null for it
        // instead of failing.
        EXPECT_EQ(platform::library::resolve(handle, c.entry) != nullptr, c.resolves) << c.name << " " << c.entry;
    }
    EXPECT_EQ(platform::library::resolve(nullptr, "getpid"), nullptr);
    // Calling the resolved getpid proves the entry is real code from the same libc the test runs
    // on.
    auto* own_pid = reinterpret_cast<pid_t (*)()>(
        platform::library::resolve(platform::library::open("libc.so.6"), "getpid"));
    ASSERT_NE(own_pid, nullptr);
    EXPECT_EQ(own_pid(), getpid());
}

// The first callers race from many threads: all of them get the same
// working entries, loaded by one of them.
TEST(CurlLibrary, ManyFirstCallersAtOnceGetTheSameWorkingEntries)
{
    // Nothing may have called get() before this point in the process; loaded_on() is the default
    // thread id until a load happens.
    ASSERT_FALSE(platform::curl_library::loaded());
    EXPECT_EQ(platform::curl_library::loaded_on(), std::thread::id());
    EXPECT_EQ(platform::curl_library::default_name(), "libcurl.so.4");
    std::vector<const platform::curl_library::entry_points*> seen(8, nullptr);
    std::vector<std::thread::id> ids(seen.size());
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    // Each thread counts itself in and spins until all eight are ready, so the get() calls overlap
    // as closely as possible.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            ids[i] = std::this_thread::get_id();
            ++ready;
            while (ready.load() < static_cast<int>(seen.size()))
                std::this_thread::yield();
            seen[i] = platform::curl_library::get();
        });
    for (std::thread& t : threads)
        t.join();
    // failure() holds the loader's explanation when get() returns null.
    ASSERT_NE(seen[0], nullptr) << platform::curl_library::failure();
    for (const auto* e : seen)
        EXPECT_EQ(e, seen[0]);
    EXPECT_TRUE(platform::curl_library::loaded());
    EXPECT_TRUE(platform::curl_library::failure().empty());
    // The load happened on one of the calling threads, not on the main thread.
    EXPECT_NE(std::find(ids.begin(), ids.end(), platform::curl_library::loaded_on()), ids.end());
    // Set up: a handle can be made and used.
    const auto* c = seen[0];
    CURL* handle = c->easy_init();
    ASSERT_NE(handle, nullptr);
    // Only setting options is checked; no transfer is performed, so the address is never
    // contacted.
    EXPECT_EQ(c->easy_setopt(handle, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    c->easy_cleanup(handle);
}

// Where a sound server's socket file stays after the server is gone:
// bound once, nobody listening.
bool leaveDeadSocket(const QString& path)
{
    // The check leaves at least one zero byte after the path in the zeroed sun_path; longer paths
    // return false.
    sockaddr_un address{};
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= int(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file; closing without unlinking leaves a file that refuses
    // connections.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

TEST(SoundOutput, ASoundServerThatAnswersOrADeviceToWriteTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("session/pulse"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("empty"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("devices/playback"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("devices/capture"));
    const QString live = dir.filePath("live");
    const QString dead = dir.filePath("dead");
    // live is a socket file with a listener behind it; dead, made below, has none.
    QLocalServer server; // listens, never accepts: a server that is up
    ASSERT_TRUE(server.listen(live));
    ASSERT_TRUE(leaveDeadSocket(dead));
    // The playback folder holds a pcm…p device and the capture folder only control, pcm…c and
    // timer files, so output must be told apart from capture by file name.
    for (const char* device : {"devices/playback/controlC0", "devices/playback/pcmC0D0p",
                               "devices/capture/controlC0", "devices/capture/pcmC0D0c", "devices/capture/timer"}) {
        QFile f(dir.filePath(device));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    struct Case
    {
        const char* name;
        const char* pulseServer; // null: unset
        const char* session;     // what XDG_RUNTIME_DIR/pulse/native is: "live", "dead" or nothing
        const char* system;      // the system-wide server
        const char* devices;
        bool available;
    };
    const Case cases[] = {
        {"nothing at all", nullptr, "", "", "empty", false},
        {"the session's server", nullptr, "live", "", "empty", true},
        {"a session server that has gone", nullptr, "dead", "", "empty", false},
        {"the system-wide server", nullptr, "", "live", "empty", true},
        {"a system-wide server that has gone", nullptr, "dead", "dead", "empty", false},
        {"only capture devices", nullptr, "", "", "devices/capture", false},
        {"a playback device", nullptr, "dead", "", "devices/playback", true},
        {"the named server", "unix:@live", "", "", "empty", true},
        {"the named server as a path", "@live", "", "", "empty", true},
        {"a named server that has gone", "unix:@dead", "", "", "empty", false},
        // Only the named servers count once one is named.
        {"a named server gone, the session's up", "unix:@dead", "live", "live", "empty", false},
        {"the second named server", "unix:@dead {0123abcd}unix:@live", "", "", "empty", true},
        {"a server on the network, taken at its word", "tcp:192.0.2.1:4713", "", "", "empty", true},
        {"a named server gone, a playback device", "unix:@dead", "", "", "devices/playback", true},
    };
    const QString session = dir.filePath("session/pulse/native");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the session socket left by the previous one.
        QFile::remove(session);
        if (QByteArray(c.session) == "live") {
            ASSERT_TRUE(QFile::link(live, session)); // connecting follows the link
        } else if (QByteArray(c.session) == "dead") {
            ASSERT_TRUE(leaveDeadSocket(session));
        }
        platform::sound::Places places;
        places.pulseServerSet = c.pulseServer != nullptr;
        if (c.pulseServer)
            places.pulseServer = QString(c.pulseServer).replace("@live", live).replace("@dead", dead).toStdString();
        places.runtimeDir = dir.filePath("session").toStdString();
        places.systemServer = QByteArray(c.system) == "live" ? live.toStdString()
                              : QByteArray(c.system) == "dead" ? dead.toStdString()
                                                               : dir.filePath("none").toStdString();
        places.deviceDir = dir.filePath(c.devices).toStdString();
        // Preset so that an untouched reason fails the checks below.
        std::string why = "unchanged";
        EXPECT_EQ(platform::sound::output_available(places, &why), c.available);
        if (!c.available) {
            // Says where it looked.
            EXPECT_NE(why.find(places.deviceDir), std::string::npos) << why;
            // The reason must name the device folder and either PULSE_SERVER, when a server was
            // named, or the system-wide socket path.
            EXPECT_NE(why.find(c.pulseServer ? std::string("PULSE_SERVER") : places.systemServer), std::string::npos)
                << why;
        }
    }
}

TEST(SoundOutput, TheSessionsPlacesComeFromItsEnvironment)
{
    testsupport::TempEnv env;
    env.set("PULSE_SERVER", "unix:/somewhere/native");
    // Places come from the process environment: PULSE_SERVER, the TempEnv's runtime folder and the
    // fixed device folder /dev/snd.
    platform::sound::Places places = platform::sound::session_places();
    EXPECT_TRUE(places.pulseServerSet);
    EXPECT_EQ(places.pulseServer, "unix:/somewhere/native");
    EXPECT_EQ(places.runtimeDir, env.runtimeDir().toStdString());
    EXPECT_EQ(places.deviceDir, "/dev/snd");
    env.set("PULSE_SERVER", "");
    // An empty PULSE_SERVER counts as unset.
    EXPECT_FALSE(platform::sound::session_places().pulseServerSet);
}

} // namespace
