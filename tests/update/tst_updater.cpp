// The updater on a worker thread against the stand-in service: the version
// check, the download with its MD5 check, the marker and the signal, and the
// ways a download goes wrong.
#include "foundation/build_info.h"
#include "local_http_server.h"
#include "foundation/paths.h"
#include "update_test_support.h"
#include "windows/update/ULKUpdate.h"
#include "windows/update/UpdateFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Every announced version code below is derived from this one, so an offer can be equal to the
// running build, one older, or newer by a chosen offset.
const int kCurrent = util::build::kVersionCode;

// One record per setInstallationProcess signal. The queued lambda in start() fills it in on the
// test thread, so the tests read emitted without locking.
struct Emitted
{
    int level = 0;
    QString path;
    int versionCode = 0;
};

// The fixture builds a fresh LogCatcher and ServiceSetup for each test. SetUp stops the test when
// the service is not running, and empties the download directory so no installer, partial file or
// marker from an earlier test is seen.
class Updater : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setup.service.isRunning()) << setup.service.errorOutput().toStdString();
        dir = util::path::tmp_dir();
        // Removing and recreating the directory leaves it existing and empty; the updater and the
        // helpers below only add files to it.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }

    // A test that stops at an ASSERT still gets its worker thread shut down here. After an
    // explicit stop() this call does nothing, because updater is then null.
    void TearDown() override { stop(); }

    // Announces a build; returns the version record the service now gives.
    nlohmann::json announce(nlohmann::json body)
    {
        // The returned record is what the service will answer with; tests take its "md5" field as
        // the checksum the download must match.
        const nlohmann::json v = setup.service.control("update", body);
        EXPECT_FALSE(v.contains("error")) << v.dump();
        return v;
    }

    // The updater as the main window runs it: built here, moved to its own
    // thread, its signal queued back to this thread.
    void start(qint64 ceiling = 0, int stallMs = 0)
    {
        // The limits are set while the updater still belongs to this thread, before it moves. A
        // value of 0 leaves the updater's built-in limit in place.
        updater = new ULKUpdate;
        if (ceiling > 0)
            updater->setDownloadCeiling(ceiling);
        if (stallMs > 0)
            updater->setStallLimit(stallMs);
        // The move comes before thread.start(), so every slot of the updater, including queued and
        // blocking calls from the test, runs on the worker thread.
        updater->moveToThread(&thread);
        // The queued connection to receiver, which lives on the test thread, delivers the signal
        // only when this thread processes events, for example inside waitFor. It is never
        // delivered from the worker.
        QObject::connect(
            updater, &ULKUpdate::setInstallationProcess, &receiver,
            [this](int level, QString path, int code) { emitted.push_back({level, path, code}); },
            Qt::QueuedConnection);
        thread.start();
    }

    // wait() blocks until the worker thread has finished, so the delete below cannot overlap a
    // slot that is still running there. Nulling updater lets TearDown call this again without
    // effect.
    void stop()
    {
        if (!updater)
            return;
        QMetaObject::invokeMethod(updater, "closeDownload", Qt::QueuedConnection);
        thread.quit();
        thread.wait();
        delete updater;
        updater = nullptr;
    }

    template <class F>
    void inUpdater(F f)
    {
        // BlockingQueuedConnection runs f on the worker thread and returns only when f is done.
        // The updater's fields are therefore read on their own thread. This works only between
        // start() and stop(), while the worker's event loop runs.
        QMetaObject::invokeMethod(updater, f, Qt::BlockingQueuedConnection);
    }

    // Stays 0 as long as the updater has accepted no version reply; BadAnnouncementsChangeNothing
    // relies on exactly that.
    int seenVersionCode()
    {
        int code = 0;
        inUpdater([&] { code = updater->versionCode; });
        return code;
    }

    bool downloading()
    {
        bool running = false;
        inUpdater([&] { running = updater->downloading(); });
        return running;
    }

    // The version reply reached the updater and everything it set off ended.
    bool settled(int announcedCode)
    {
        // First the announced code must have arrived, even one that is not newer, such as kCurrent
        // itself. Only then is up to 15 s given for any transfer to end.
        if (!waitFor([&] { return seenVersionCode() == announcedCode; }))
            return false;
        return waitFor([&] { return !downloading(); }, 15000);
    }

    // Polls the caught log for a substring, for 10 s unless told otherwise.
    bool logged(const QString& part, int ms = 10000)
    {
        return waitFor([&] { return log.has(part); }, ms);
    }

    // The query strings the service recorded for that build's download path. Their count is the
    // number of fetches, and TimeIsJoinedToTheAddressWithTheRightSeparator matches each string's
    // contents.
    QStringList downloads(int code) { return setup.queriesOf("download/morvik32_" + std::to_string(code) + ".exe"); }

    // The partial download and the marker are named by appending ".tmp" and ".log" to this path.
    QString installer(int code) const { return update::installerPath(dir, code); }

    updatetest::LogCatcher log;
    updatetest::ServiceSetup setup;
    QString dir;
    QThread thread;
    // Gives the queued signal a context object on the test thread.
    QObject receiver;
    ULKUpdate* updater = nullptr;
    std::vector<Emitted> emitted;
};

// Returns an empty array for a missing or unreadable file, so such a file never compares equal to
// "MZ".
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(Updater, NewerBuildIsDownloadedCheckedAndAnnounced)
{
    // force is the announced level, which must come back unchanged in the signal. upperMd5
    // re-announces the same build with an upper-case checksum, to check that the comparison
    // ignores case.
    struct Case
    {
        int force;
        bool upperMd5;
    };
    const std::vector<Case> cases = {{1, false}, {2, false}, {1, true}};
    // The pre-increment makes the cases use kCurrent+2, +3 and +4, while kCurrent+1 only names the
    // leftover ".tmp" of an earlier build.
    int code = kCurrent + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("force " + std::to_string(c.force) + (c.upperMd5 ? " upper-case md5" : ""));
        emitted.clear();
        ++code;
        nlohmann::json v = announce({{"versionCode", code}, {"force", c.force}, {"tips", "发现新版本"},
                                     {"content", "1. 更快\n2. 更稳"}, {"size_bytes", 70000}});
        const std::string md5 = v.value("md5", "");
        // The record's md5 is a 32-character hex string.
        ASSERT_EQ(md5.size(), 32u);
        if (c.upperMd5) {
            const QString upper = QString::fromStdString(md5).toUpper();
            // Upper-casing must change the string; otherwise the upper-case case would test
            // nothing.
            ASSERT_NE(upper.toStdString(), md5);
            v = announce({{"versionCode", code}, {"force", c.force}, {"tips", "发现新版本"},
                          {"content", "1. 更快\n2. 更稳"}, {"size_bytes", 70000}, {"md5", upper.toStdString()}});
        }
        // A leftover of an earlier build goes before the download.
        QFile old(installer(kCurrent + 1) + ".tmp");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.close();

        start();
        // Exactly one signal: the download was checked and announced once.
        ASSERT_TRUE(waitFor([&] { return emitted.size() == 1; }));
        EXPECT_EQ(emitted[0].level, c.force);
        EXPECT_EQ(emitted[0].path, installer(code));
        EXPECT_EQ(emitted[0].versionCode, code);
        // The file on disk must hash to the announced checksum in lower case, whichever case was
        // announced.
        EXPECT_EQ(update::fileMd5(installer(code)).toStdString(), QString::fromStdString(md5).toLower().toStdString());
        EXPECT_FALSE(QFileInfo::exists(installer(code) + ".tmp"));
        // The leftover of kCurrent+1 was removed before the new download.
        EXPECT_FALSE(QFileInfo::exists(installer(kCurrent + 1) + ".tmp"));
        QStringList items;
        QString error;
        // The marker sits beside the installer and holds the tips and then the content, in that
        // order.
        ASSERT_TRUE(update::readMarker(installer(code) + ".log", &items, &error));
        EXPECT_EQ(items, QStringList({"发现新版本", "1. 更快\n2. 更稳"}));
        EXPECT_TRUE(logged("Download Success"));

        // Once per run: asking again downloads nothing more.
        QMetaObject::invokeMethod(updater, "initDownLoadPrecess", Qt::QueuedConnection);
        // A second request in the same run must settle without a new fetch; the count of one below
        // checks it.
        EXPECT_TRUE(settled(code));
        EXPECT_EQ(downloads(code).size(), 1);
        stop();
    }
}

TEST_F(Updater, NoDownloadUnlessANewerBuildIsOffered)
{
    struct Case
    {
        const char* name;
        int versionCode;
        int force;
    };
    // Only a newer build at level 1 or 2 is fetched: the newer offers at levels 0, 3 and -1
    // download nothing, just as the equal and the older build do.
    const std::vector<Case> cases = {
        {"this very build", kCurrent, 1},
        {"an older build", kCurrent - 1, 2},
        {"newer, level 0", kCurrent + 1, 0},
        {"newer, level 3", kCurrent + 1, 3},
        {"newer, level -1", kCurrent + 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is reset so that downloads() and its rules hold only this case's state.
        setup.service.control("reset");
        announce({{"versionCode", c.versionCode}, {"force", c.force}});
        start();
        EXPECT_TRUE(settled(c.versionCode));
        EXPECT_TRUE(downloads(c.versionCode).isEmpty());
        // No installer, partial file or marker of any build was written.
        EXPECT_TRUE(QDir(dir).entryList({"morvik32_*"}, QDir::Files).isEmpty());
        stop();
        EXPECT_TRUE(emitted.empty());
    }
}

TEST_F(Updater, BadAnnouncementsChangeNothing)
{
    // The version query path for the running build; each rule below makes the reply at that path
    // bad in one way.
    const std::string path = "common/version/info/7/" + std::to_string(kCurrent);
    struct Case
    {
        const char* name;
        nlohmann::json rule;
    };
    const std::vector<Case> cases = {
        {"not JSON", {{"path", path}, {"body", "html"}}},
        {"empty body", {{"path", path}, {"body", "empty"}}},
        {"HTTP 500", {{"path", path}, {"status", 500}}},
        {"error code", {{"path", path}, {"code", 5}, {"message", "维护中"}}},
        {"no fields", {{"path", path}, {"code", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.service.control("reset");
        announce({{"versionCode", kCurrent + 5}, {"force", 2}});
        // The script is added after the announcement, so it overrides the reply the announcement
        // would give.
        setup.service.control("script", c.rule);
        start();
        ASSERT_TRUE(waitFor([&] { return !setup.queriesOf(path).isEmpty(); }));
        // After the query is seen, 400 ms gives the updater time to handle the reply before its
        // state is read.
        QTest::qWait(400);
        // The bad reply set no version code.
        EXPECT_EQ(seenVersionCode(), 0);
        EXPECT_FALSE(downloading());
        EXPECT_TRUE(downloads(kCurrent + 5).isEmpty());
        stop();
        EXPECT_TRUE(emitted.empty());
    }
}

TEST_F(Updater, TimeIsJoinedToTheAddressWithTheRightSeparator)
{
    const int code = kCurrent + 2;
    const std::string base = setup.service.baseUrl().toStdString() + "download/morvik32_" + std::to_string(code) + ".exe";
    struct Case
    {
        std::string openUrl;
        QString pattern;
    };
    // Without a query string the time value alone becomes the query (ten digits). With
    // "?sig=ab%2B" it is joined after an "&" and the escaped "%2B" is kept as sent.
    const std::vector<Case> cases = {
        {base, "^\\d{10}$"},
        {base + "?sig=ab%2B", "^sig=ab%2B&\\d{10}$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.openUrl);
        setup.service.control("reset");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        emitted.clear();
        announce({{"versionCode", code}, {"force", 1}, {"openUrl", c.openUrl}});
        start();
        ASSERT_TRUE(waitFor([&] { return emitted.size() == 1; }));
        const QStringList queries = downloads(code);
        ASSERT_EQ(queries.size(), 1);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(queries[0]).hasMatch()) << queries[0].toStdString();
        stop();
    }
}

TEST_F(Updater, OtherSchemesAreNotFetched)
{
    // A file URL, an ftp URL and a bare name: each is logged as a download error and writes
    // nothing.
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/morvik32.exe", "morvik32.exe"}) {
        SCOPED_TRACE(url);
        log.clear();
        emitted.clear();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        announce({{"versionCode", kCurrent + 3}, {"force", 2}, {"openUrl", url}});
        start();
        EXPECT_TRUE(settled(kCurrent + 3));
        EXPECT_TRUE(log.has("download error:"));
        EXPECT_TRUE(QDir(dir).entryList({"morvik32_*"}, QDir::Files).isEmpty());
        stop();
        EXPECT_TRUE(emitted.empty());
    }
}

// The download fails in each of these ways: nothing is announced, no
// installer or marker appears.
TEST_F(Updater, FailedDownloadsAnnounceNothing)
{
    const int code = kCurrent + 4;
    struct Case
    {
        const char* name;
        const char* mode;
        std::string md5;     // "" keeps the real one
        std::string size;    // announced size ("" keeps the real one)
        qint64 ceiling;      // 0 keeps the built-in one
        const char* logLine;
    };
    // In the first two cases the transfer ends normally and only the checksum fails. The others
    // fail during the transfer: a dropped connection, or more bytes than the announced size. A
    // size of "2MB" or "-1" gives no usable size, so the 300000-byte ceiling ends the endless
    // body.
    const std::vector<Case> cases = {
        {"MD5 of other bytes", "normal", "0123456789abcdef0123456789abcdef", "", 0, "Download Success"},
        {"corrupted bytes", "corrupt", "", "", 0, "Download Success"},
        {"dies half way", "truncate", "", "", 0, "download error:"},
        {"endless, size announced", "endless", "", "", 0, "download error:"},
        {"endless, size not a number", "endless", "", "2MB", 300000, "download error:"},
        {"endless, negative size", "endless", "", "-1", 300000, "download error:"},
        {"more than the announced size", "normal", "", "1000", 0, "download error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.service.control("reset");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        log.clear();
        emitted.clear();
        nlohmann::json body = {{"versionCode", code}, {"force", 2}, {"size_bytes", 65536}};
        if (!c.md5.empty())
            body["md5"] = c.md5;
        announce(body);
        nlohmann::json serving = {{"mode", c.mode}};
        if (!c.size.empty())
            serving["size"] = c.size;
        ASSERT_FALSE(setup.service.control("update/download", serving).contains("error"));
        // A ceiling of 0 keeps the built-in limit.
        start(c.ceiling);
        ASSERT_TRUE(logged(c.logLine)) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(settled(code));
        EXPECT_FALSE(QFileInfo::exists(installer(code)));
        EXPECT_FALSE(QFileInfo::exists(installer(code) + ".log"));
        // A failed download leaves nothing of itself behind.
        EXPECT_FALSE(QFileInfo::exists(installer(code) + ".tmp"));
        stop();
        EXPECT_TRUE(emitted.empty());
    }
}

TEST_F(Updater, InstallerOfThatBuildAlreadyThere)
{
    const int code = kCurrent + 6;
    // The installer of the announced build already exists, so the updater takes the build as
    // present: it neither fetches nor signals.
    announce({{"versionCode", code}, {"force", 1}});
    QFile present(installer(code));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.write("MZ");
    present.close();
    // The marker of another build must survive, which shows that no cleaning ran on this path.
    QFile other(installer(code - 1) + ".log");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    start();
    EXPECT_TRUE(settled(code));
    EXPECT_TRUE(downloads(code).isEmpty());
    // Nothing was cleaned either.
    EXPECT_EQ(readAll(installer(code)), QByteArray("MZ"));
    EXPECT_TRUE(QFileInfo::exists(installer(code - 1) + ".log"));
    stop();
    EXPECT_TRUE(emitted.empty());
}

TEST_F(Updater, FullDiskStopsTheDownload)
{
    // Files of this process may not grow past 4 KiB: every write beyond
    // fails as on a full disk.
    const int code = kCurrent + 7;
    announce({{"versionCode", code}, {"force", 2}, {"size_bytes", 65536}});
    struct rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, a write past the file-size limit fails with an error instead of ending
    // the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    // The limit covers every file this process writes; 4096 bytes is far below the 65536
    // announced.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    start();
    // The results are kept in locals rather than asserted, so the limit and the signal handler are
    // restored below before any ASSERT can leave the test.
    const bool failed = logged("download error:");
    const bool ended = settled(code);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(QFileInfo::exists(installer(code)));
    EXPECT_FALSE(QFileInfo::exists(installer(code) + ".tmp"));
    EXPECT_FALSE(QFileInfo::exists(installer(code) + ".log"));
    stop();
    EXPECT_TRUE(emitted.empty());
}

// Whatever lies at the partial download's name is removed first and the
// file made anew: a planted link does not lead the download elsewhere,
// and stale bytes are not appended to.
TEST_F(Updater, PartialNameIsMadeAnew)
{
    // A file outside the download directory, used as the target the planted link points to.
    const QString outside = QDir(dir).absoluteFilePath("../victim.txt");
    struct Case
    {
        const char* what;
        std::function<void(const QString&)> plant;
    };
    const Case cases[] = {
        {"a link to another file", [&](const QString& tmp) { ASSERT_TRUE(QFile::link(outside, tmp)); }},
        {"a dangling link", [&](const QString& tmp) { ASSERT_TRUE(QFile::link(dir + "/nowhere", tmp)); }},
        {"stale bytes", [&](const QString& tmp) {
             QFile f(tmp);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 25602 stale bytes followed by the 30000 downloaded ones would give 55602 bytes, so
             // the size check below catches any appending.
             f.write(QByteArray(25602, 'S'));
         }},
    };
    int code = kCurrent + 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own build, kCurrent+21 to +23.
        ++code;
        emitted.clear();
        QFile victim(outside);
        // The outside file is rewritten for every case, so a change by one case cannot hide in the
        // next.
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly | QIODevice::Truncate));
        victim.write("the user's own file\n");
        victim.close();
        const nlohmann::json v = announce({{"versionCode", code}, {"force", 1}, {"size_bytes", 30000}});
        // Cleaning before the download leaves links alone; the download
        // itself must deal with what is at its name.
        c.plant(installer(code) + ".tmp");
        start();
        ASSERT_TRUE(waitFor([&] { return emitted.size() == 1; })) << log.lines().join('\n').toStdString();
        // The link was not written through: the outside file keeps its text.
        EXPECT_EQ(readAll(outside), QByteArray("the user's own file\n"));
        // Following the dangling link would have created its target.
        EXPECT_FALSE(QFileInfo::exists(dir + "/nowhere"));
        EXPECT_EQ(update::fileMd5(installer(code)).toStdString(), v.value("md5", ""));
        EXPECT_EQ(QFileInfo(installer(code)).size(), 30000);
        stop();
    }
    QFile::remove(outside);
}

// A transfer that stops sending without closing is given up at the stall
// limit, and leaves no file.
TEST_F(Updater, StalledDownloadEndsAtTheStallLimit)
{
    const int code = kCurrent + 30;
    announce({{"versionCode", code}, {"force", 2}, {"size_bytes", 200000}});
    ASSERT_FALSE(setup.service.control("update/download", {{"mode", "stall"}}).contains("error"));
    QElapsedTimer clock;
    clock.start();
    // A stall limit of 1500 ms with the built-in ceiling; the log line below names that limit.
    start(0, 1500);
    ASSERT_TRUE(logged("download error: no data for 1500 ms", 20000)) << log.lines().join('\n').toStdString();
    // Generous: only a missing limit (a download that hangs for the run) fails it.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(settled(code));
    EXPECT_FALSE(QFileInfo::exists(installer(code) + ".tmp"));
    EXPECT_FALSE(QFileInfo::exists(installer(code)));
    stop();
    EXPECT_TRUE(emitted.empty());
}

// A download that failed its check is deleted, and the same announcement
// is not fetched again at the next start; another one is.
TEST_F(Updater, FailedCheckIsNotFetchedAgain)
{
    const int code = kCurrent + 40;
    struct Case
    {
        const char* what;
        const char* mode;
        const char* size;
        qint64 ceiling;
    };
    const Case cases[] = {
        {"MD5 mismatch", "corrupt", "", 0},
        {"junk size, endless", "endless", "junk", 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.service.control("reset");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        announce({{"versionCode", code}, {"force", 1}, {"size_bytes", 65536}});
        nlohmann::json serving = {{"mode", c.mode}};
        // An empty size leaves the service's own size header in place.
        if (*c.size)
            serving["size"] = c.size;
        ASSERT_FALSE(setup.service.control("update/download", serving).contains("error"));
        // Run 0 fetches and fails the check; run 1 must skip the fetch, so the count stays at one
        // after both runs.
        for (int run = 0; run < 2; ++run) {
            log.clear();
            start(c.ceiling);
            EXPECT_TRUE(settled(code));
            stop();
            EXPECT_EQ(downloads(code).size(), 1) << "run " << run;
            EXPECT_TRUE(QDir(dir).entryList({"*.tmp", "*.exe"}, QDir::Files).isEmpty()) << "run " << run;
        }
        // The log is cleared at each run, so this line comes from the second run.
        EXPECT_TRUE(log.has("download skipped: this build failed its check before"));
        // Other bytes announced: fetched again.
        setup.service.control("update/download", {{"mode", "normal"}});
        // One byte more gives other bytes and a new checksum; that build is fetched, which makes
        // two fetches in all.
        const nlohmann::json v = announce({{"versionCode", code}, {"force", 1}, {"size_bytes", 65537}});
        start();
        ASSERT_TRUE(waitFor([&] { return emitted.size() == 1; })) << log.lines().join('\n').toStdString();
        EXPECT_EQ(downloads(code).size(), 2);
        EXPECT_EQ(update::fileMd5(installer(code)).toStdString(), v.value("md5", ""));
        stop();
        emitted.clear();
    }
}

TEST_F(Updater, MarkerThatCannotBeWrittenStillAnnounces)
{
    // The start-time check then finds no marker and clears the record.
    const int code = kCurrent + 8;
    announce({{"versionCode", code}, {"force", 1}});
    // A directory at the marker's path makes opening the marker for writing fail.
    ASSERT_TRUE(QDir().mkpath(installer(code) + ".log"));
    start();
    ASSERT_TRUE(waitFor([&] { return emitted.size() == 1; }));
    EXPECT_TRUE(log.has("Cannot open file for writing: "));
    EXPECT_TRUE(QFileInfo(installer(code)).isFile());
    EXPECT_TRUE(QFileInfo(installer(code) + ".log").isDir());
}

TEST_F(Updater, CloseDownloadStopsARunningTransfer)
{
    const int code = kCurrent + 9;
    announce({{"versionCode", code}, {"force", 1}, {"size_bytes", 65536}});
    // No size to go by and room enough: only closing ends it.
    setup.service.control("update/download", {{"mode", "endless"}, {"size", "unknown"}});
    // 1 << 40 bytes is 1 TiB, so neither the ceiling nor a size ends the transfer; only
    // closeDownload does.
    start(1ll << 40);
    // Wait until the fetch has begun and the updater reports a transfer before closing it.
    ASSERT_TRUE(waitFor([&] { return downloads(code).size() == 1; }));
    EXPECT_TRUE(waitFor([&] { return downloading(); }));
    QMetaObject::invokeMethod(updater, "closeDownload", Qt::QueuedConnection);
    EXPECT_TRUE(waitFor([&] { return !downloading(); }, 3000));
    // Nothing of the cut-off download stays.
    EXPECT_FALSE(QFileInfo::exists(installer(code) + ".tmp"));
    stop();
    EXPECT_TRUE(emitted.empty());
    EXPECT_FALSE(QFileInfo::exists(installer(code)));
}

} // namespace

namespace {

// Peak resident memory of this process in KiB since the last reset.
long peakKib()
{
    // Linux reports the peak resident size as a line such as "VmHWM:   12345 kB"; this parses out
    // the number and returns -1 when the file or the line is missing.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    // Writing "5" to clear_refs resets the peak to the current resident size; success means
    // exactly one byte was written.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// An endless download as fast as loopback goes: the body goes to the file
// as it arrives, the memory stays flat, and it stops at the ceiling.
TEST_F(Updater, EndlessFastDownloadKeepsMemoryFlat)
{
    testsupport::LocalHttpServer server;
    std::atomic<long long> sent{0};
    server.server().Get("/endless.exe", [&sent](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&sent](size_t, httplib::DataSink& sink) {
            // One 256 KiB chunk is built once and sent again for as long as the client reads.
            static const std::string chunk(256 * 1024, 'E');
            // A failed write means the client has gone; returning false ends the provider.
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            sent += static_cast<long long>(chunk.size());
            return true;
        });
    });
    ASSERT_TRUE(server.start());
    const int code = kCurrent + 50;
    // The download comes from the local server, which never ends its body, rather than from the
    // service.
    announce({{"versionCode", code}, {"force", 2}, {"openUrl", server.base_url() + "endless.exe"}});
    ASSERT_FALSE(setup.service.control("update/download", {{"mode", "normal"}, {"size", "-5"}}).contains("error"));
    // 96 << 20 is 100663296 bytes, a 96 MiB ceiling.
    const qint64 ceiling = 96ll << 20;
    // Without a reset the peak would include earlier tests, so the test is skipped.
    if (!resetPeak())
        GTEST_SKIP() << "/proc/self/clear_refs cannot be written here";
    const long before = peakKib();
    start(ceiling);
    // Reaching the ceiling is logged as more data than allowed; the peak is read right after.
    ASSERT_TRUE(logged("download error: more data than the", 60000)) << log.lines().join('\n').toStdString();
    const long growth = peakKib() - before;
    EXPECT_TRUE(settled(code));
    EXPECT_FALSE(QFileInfo::exists(installer(code) + ".tmp"));
    stop();
    server.stop();
    EXPECT_TRUE(emitted.empty());
    std::fprintf(stderr, "endless download: peak memory grew by %ld KiB, %lld bytes sent\n", growth, sent.load());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory aside: peaks say nothing there.
    std::fprintf(stderr, "memory bound not checked in a sanitizer build\n");
    // Sanitizer builds print the numbers and skip the bound.
    return;
#endif
    // The whole ceiling held in memory would be 96 MiB and more.
    EXPECT_LT(growth, 40 * 1024) << "peak grew by " << growth << " KiB while " << sent.load() << " bytes were sent";
}
