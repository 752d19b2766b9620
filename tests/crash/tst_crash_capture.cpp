// The crash chain end to end: a test program with the client's handler
// crashes in a child process; the dump record appears, the reporter uploads
// it to the stand-in service and starts the crash dialog (here a script that
// records its arguments, in a program folder of the test's own).
#include "foundation/crash.h"
#include "foundation/crash_capture.h"
#include "platform/files.h"

#include "local_http_server.h"
#include "standin_service.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

const QString kToken = QStringLiteral("skutom-dyzpn-ajffzl-{PO7H01BR-672H-3736-6TO7-66FNR34W31U6}");

QString bin_dir()
{
    // If MORVIK_BIN_DIR is unset this is empty, the copies in SetUpTestSuite fail, and every
    // fixture test stops at the ok_ check.
    return QString::fromLocal8Bit(qgetenv("MORVIK_BIN_DIR"));
}

bool write_text(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

// A missing file reads as empty, which the polling helpers treat as "nothing written yet".
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns only the permission bits, or -1 when stat fails. Example: a directory with st_mode
// 040700 yields 0700.
int mode_of(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

struct Dump
{
    std::map<std::string, std::string> fields;
    int registers = 0;
    int stack_words = 0;
    bool has_maps = false;
    // Set by an "end" line anywhere, including after the memory map.
    bool complete = false;
};

// Splits on newlines. The "end" check runs before the map skip, so a closing "end" after "maps:"
// still counts. Before the map, lines starting "register " or "stack: 0x" are counted, and any
// other line with ": " becomes a field split at its first ": ". For example "signal: 11" gives
// fields["signal"] = "11", and a repeated key keeps its last value.
Dump parse_dump(const QByteArray& bytes)
{
    Dump d;
    const QList<QByteArray> lines = bytes.split('\n');
    bool in_maps = false;
    for (const QByteArray& line : lines) {
        if (line == "end")
            d.complete = true;
        if (in_maps)
            continue;
        if (line == "maps:") {
            in_maps = d.has_maps = true;
            continue;
        }
        if (line.startsWith("register "))
            ++d.registers;
        else if (line.startsWith("stack: 0x"))
            ++d.stack_words;
        else if (line.contains(": "))
            d.fields[line.left(line.indexOf(": ")).toStdString()] = line.mid(line.indexOf(": ") + 2).toStdString();
    }
    return d;
}

} // namespace

class CrashChain : public ::testing::Test
{
protected:
    // One program folder for the suite: the trigger, the reporter (behind a
    // script that notes its exit code) and a stand-in for the dialog.
    static void SetUpTestSuite()
    {
        // Heap-allocated and static so that one folder lives across every test of the suite until
        // TearDownTestSuite deletes it.
        programs_ = new QTemporaryDir;
        const QString dir = programs_->path();
        // Short-circuits on the first failure. The real reporter is renamed reporter-real and
        // wrapped by a script that appends its exit code as one line to reporter.exit. The
        // ferrolet script appends the argument count and then each argument, one per line, so a
        // single-token start writes "1\n<token>\n".
        ok_ = QFile::copy(bin_dir() + "/crash_trigger", dir + "/crash_trigger")
            && QFile::copy(bin_dir() + "/morvik32-crashreporter", dir + "/reporter-real")
            && write_text(dir + "/morvik32-crashreporter",
                          "#!/bin/sh\nhere=$(dirname \"$0\")\n\"$here/reporter-real\" \"$@\"\n"
                          "echo $? >> \"$here/reporter.exit\"\n",
                          true)
            && write_text(dir + "/ferrolet", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$(dirname \"$0\")/ferrolet.args\"\n",
                          true);
        // Both copied binaries are set to owner-only read, write and execute.
        QFile::setPermissions(dir + "/crash_trigger", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(dir + "/reporter-real", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        service_ = new testsupport::StandinService;
    }
    static void TearDownTestSuite()
    {
        delete service_;
        delete programs_;
    }

    void SetUp() override
    {
        ASSERT_TRUE(ok_) << "program folder";
        ASSERT_TRUE(service_->isRunning()) << service_->errorOutput().toStdString();
        service_->control("reset");
        QFile::remove(programs_->path() + "/reporter.exit");
        QFile::remove(programs_->path() + "/ferrolet.args");
        ASSERT_TRUE(home_.isValid());
        QDir().mkpath(home_.filePath("data"));
        set_upload_url(service_->baseUrl() + "other/File/upload");
    }

    void set_upload_url(const QString& url)
    {
        ASSERT_TRUE(write_text(home_.filePath("service.ini"), "[crash]\nupload_url=" + url.toUtf8() + "\n"));
    }

    QProcessEnvironment environment() const
    {
        // XDG_DATA_HOME and MORVIK_SERVICE_INI send the child's dumps, log and upload settings
        // into this test's temporary home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("MORVIK_SERVICE_INI", home_.filePath("service.ini"));
        return env;
    }

    // Runs the trigger; true when it died of a signal (as a crash does).
    bool crash(const QString& mode, QProcess* process = nullptr)
    {
        QProcess own;
        QProcess& p = process ? *process : own;
        p.setProcessEnvironment(environment());
        p.start(programs_->path() + "/crash_trigger", {mode});
        // A run that does not end in a signal prints its exit code and stderr, so the failing mode
        // can be diagnosed.
        if (!p.waitForFinished(15000))
            return false;
        if (p.exitStatus() != QProcess::CrashExit)
            std::fprintf(stderr, "trigger %s: exit %d\n%s", qPrintable(mode), p.exitCode(),
                         p.readAllStandardError().constData());
        return p.exitStatus() == QProcess::CrashExit;
    }

    // Each reporter run appends one line to reporter.exit, so waiting for runs lines waits for
    // that many runs; it polls every 20 ms for up to 20 seconds.
    bool wait_for_reporter(int runs = 1)
    {
        QDeadlineTimer deadline(20000);
        while (read_all(programs_->path() + "/reporter.exit").count('\n') < runs) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // trimmed() drops the final newline, so two runs read as "0\n0".
    QString reporter_exit() const { return QString::fromLatin1(read_all(programs_->path() + "/reporter.exit")).trimmed(); }
    QByteArray dialog_args() const { return read_all(programs_->path() + "/ferrolet.args"); }
    // The dialog is started without waiting for it: give it a moment to write.
    QByteArray dialog_args_after(int starts) const
    {
        // Each dialog start writes the token followed by a newline once, so counting those
        // occurrences counts starts; after 10 seconds it returns whatever has been written.
        QDeadlineTimer deadline(10000);
        while (dialog_args().count(kToken.toUtf8() + "\n") < starts && !deadline.hasExpired())
            QThread::msleep(20);
        return dialog_args();
    }
    // The same folder the child sees through XDG_DATA_HOME.
    QString dumps_dir() const { return home_.filePath("data") + "/MORVIK/dumps"; }
    QStringList dumps() const { return QDir(dumps_dir()).entryList({"*.dmp"}, QDir::Files, QDir::Name); }
    QByteArray log() const
    {
        // The log file is named after today's date.
        return read_all(home_.filePath("data") + "/MORVIK/log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    }
    size_t upload_requests() const
    {
        // Counts every upload request the service received, including retries.
        return service_->control("recorded", {{"path", "other/File/upload"}})["requests"].size();
    }

    // A fresh temporary home for each test, unlike the suite-wide program folder.
    QTemporaryDir home_;
    static QTemporaryDir* programs_;
    static testsupport::StandinService* service_;
    static bool ok_;
};

QTemporaryDir* CrashChain::programs_ = nullptr;
testsupport::StandinService* CrashChain::service_ = nullptr;
bool CrashChain::ok_ = false;

TEST_F(CrashChain, EachKindOfCrashIsRecordedUploadedAndReported)
{
    struct Case
    {
        const char* mode;
        int signal;
        const char* exception; // expected exception type, or null
        bool other_thread;
        const char* address; // "page": the trigger's forbidden page; "0"; "other"
    };
    // abort and throw both end in SIGABRT with a zero address; "St13runtime_error" is the Itanium
    // ABI type name of std::runtime_error. A stack overflow faults at an address other than the
    // forbidden page.
    const Case cases[] = {
        {"segv", SIGSEGV, nullptr, false, "page"},
        {"abort", SIGABRT, nullptr, false, "0"},
        {"throw", SIGABRT, "St13runtime_error", false, "0"},
        {"thread", SIGSEGV, nullptr, true, "page"},
        {"logmutex", SIGSEGV, nullptr, false, "page"},
        {"overflow", SIGSEGV, nullptr, false, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case resets the notes and service, and the removal on the next line clears the
        // previous case's dump and log, so exactly one dump is expected.
        SetUp();
        QDir(home_.filePath("data/MORVIK")).removeRecursively();
        QProcess trigger;
        ASSERT_TRUE(crash(c.mode, &trigger));
        const QByteArray printed = trigger.readAllStandardOutput();
        ASSERT_TRUE(printed.startsWith("fault page: 0x")) << printed.toStdString();
        // "fault page: " is 12 characters; "0x" plus the 16 digits from %016llx is 18, the same
        // form as the dump's address field.
        const std::string page = printed.mid(12, 18).toStdString();
        ASSERT_TRUE(wait_for_reporter());
        EXPECT_EQ(reporter_exit(), "0");

        // The dump record.
        const QStringList files = dumps();
        ASSERT_EQ(files.size(), 1);
        // chopped(4) removes ".dmp", leaving the id the record must name.
        const QString id = files.first().chopped(4);
        // The folder must be 0700 and the record 0600.
        EXPECT_EQ(mode_of(dumps_dir()), 0700);
        EXPECT_EQ(mode_of(dumps_dir() + "/" + files.first()), 0600);
        const QByteArray bytes = read_all(dumps_dir() + "/" + files.first());
        EXPECT_TRUE(bytes.startsWith("MORVIK-CRASH-DUMP 1\n"));
        const Dump d = parse_dump(bytes);
        EXPECT_TRUE(d.complete);
        EXPECT_TRUE(d.has_maps);
        EXPECT_EQ(d.fields.at("id"), id.toStdString());
        EXPECT_EQ(d.fields.at("signal"), std::to_string(c.signal));
        EXPECT_GT(d.registers, 10);
        // A stack overflow leaves the stack pointer outside any readable stack.
        if (std::string(c.mode) != "overflow") {
            EXPECT_GT(d.stack_words, 0);
        }
        const std::string address = d.fields.at("address");
        if (std::string(c.address) == "page")
            EXPECT_EQ(address, page);
        else if (std::string(c.address) == "0")
            EXPECT_EQ(address, "0x0000000000000000");
        else
            EXPECT_TRUE(address != page && address != "0x0000000000000000") << address;
        // The main thread's tid equals the pid on Linux, so they differ only when the crash came
        // from another thread.
        EXPECT_EQ(d.fields.at("tid") != d.fields.at("pid"), c.other_thread);
        if (c.exception)
            EXPECT_EQ(d.fields.count("exception") ? d.fields.at("exception") : "", c.exception);
        else
            EXPECT_EQ(d.fields.count("exception"), 0u);

        // The upload, signed, of exactly that file.
        const json uploads = service_->control("recorded")["uploads"];
        // One crash gives exactly one upload, signed, with that file's name and byte size.
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0]["sign_ok"], true);
        EXPECT_EQ(uploads[0]["filename"], (id + ".dmp").toStdString());
        EXPECT_EQ(uploads[0]["size"], static_cast<size_t>(bytes.size()));
        EXPECT_EQ(uploads[0]["fields"]["platform"], "win_?");
        EXPECT_EQ(uploads[0]["fields"]["version"], "1.0.0-17121915-dorod");

        // The log line and the dialog with the token.
        EXPECT_TRUE(log().contains("Report, ret: true")) << log().toStdString();
        // "1" is the argument count, followed by the token as the single argument.
        EXPECT_EQ(dialog_args_after(1), "1\n" + kToken.toUtf8() + "\n");
    }
}

TEST_F(CrashChain, FaultsAroundTheUpload)
{
    struct Case
    {
        const char* what;
        json rule;         // script rule for the upload path, or null
        bool service_down;
        const char* logged;
        size_t requests;
    };
    // Every failing case shows two requests, so the reporter tries twice. When the service is down
    // nothing is recorded, because the upload goes to a closed port.
    const Case cases[] = {
        {"first try 500, second accepted", {{"status", 500}, {"count", 1}}, false, "Report, ret: true", 2},
        {"both tries 500", {{"status", 500}, {"count", 2}}, false, "Report, ret: false", 2},
        {"both replies cut short", {{"body", "partial"}, {"count", 2}}, false, "Report, ret: false", 2},
        {"code 1 then empty 200", {{"code", 1}, {"count", 1}}, false, "Report, ret: true", 2},
        {"service down", nullptr, true, "Report, ret: false", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        QDir(home_.filePath("data/MORVIK")).removeRecursively();
        if (!c.rule.is_null()) {
            json rule = c.rule;
            rule["path"] = "other/File/upload";
            ASSERT_TRUE(service_->control("script", rule).value("ok", false));
            // Behind the one-shot code-1 rule a second rule gives the retry an empty 200, which
            // the log then reports as success.
            if (std::string(c.what) == "code 1 then empty 200")
                service_->control("script", {{"path", "other/File/upload"}, {"body", "empty"}});
        }
        if (c.service_down) {
            // Binding to port 0 gets a free port; closing the listener leaves nothing there, so
            // the upload connection is refused.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const quint16 port = probe.serverPort();
            probe.close();
            set_upload_url(QString("http://127.0.0.1:%1/other/File/upload").arg(port));
        }
        ASSERT_TRUE(crash("segv"));
        ASSERT_TRUE(wait_for_reporter());
        EXPECT_EQ(reporter_exit(), "0");
        EXPECT_TRUE(log().contains(c.logged)) << log().toStdString();
        EXPECT_EQ(upload_requests(), c.requests);
        // The dump stays for a later try, and the dialog opens all the same.
        EXPECT_EQ(dumps().size(), 1);
        EXPECT_EQ(dialog_args_after(1), "1\n" + kToken.toUtf8() + "\n");
    }
}

TEST_F(CrashChain, UnwritableDumpsFolderGivesNoUploadAndNoDialog)
{
    // The trigger replaces the dumps folder with a plain file before faulting.
    ASSERT_TRUE(crash("nodir"));
    ASSERT_TRUE(wait_for_reporter());
    // With no record written, the reporter exits 1 and neither uploads, starts the dialog, nor
    // logs a Report line.
    EXPECT_EQ(reporter_exit(), "1");
    EXPECT_TRUE(QFileInfo(dumps_dir()).isFile());
    EXPECT_EQ(upload_requests(), 0u);
    EXPECT_TRUE(dialog_args().isEmpty());
    EXPECT_FALSE(log().contains("Report, ret:"));
}

TEST_F(CrashChain, UnwrittenDumpMeansNoTrafficAndNoProcess)
{
    // The reporter as the handler starts it when the dump could not be written.
    QDir().mkpath(dumps_dir());
    ::chmod(QFile::encodeName(dumps_dir()).constData(), 0700); // as the client makes it
    // A fixed, well-formed id so the reporter accepts the arguments.
    const QString id = "0b7d9a52-6c1e-4d3f-8a2b-9e4f5c6d7e80";
    ASSERT_TRUE(write_text(dumps_dir() + "/" + id + ".dmp", "MORVIK-CRASH-DUMP 1\n"));
    QProcess p;
    p.setProcessEnvironment(environment());
    // The arguments are the folder, the id, and "0" for a dump the handler could not write.
    p.start(programs_->path() + "/morvik32-crashreporter", {dumps_dir(), id, "0"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(reporter_exit(), "1");
    EXPECT_EQ(upload_requests(), 0u);
    EXPECT_TRUE(dialog_args().isEmpty());

    // The same dump, written: uploaded and reported.
    QFile::remove(programs_->path() + "/reporter.exit");
    // The same call with "1", the flag for a written dump.
    p.start(programs_->path() + "/morvik32-crashreporter", {dumps_dir(), id, "1"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(reporter_exit(), "0");
    EXPECT_EQ(upload_requests(), 1u);
    EXPECT_EQ(dialog_args_after(1), "1\n" + kToken.toUtf8() + "\n");
}

TEST_F(CrashChain, ReporterRefusesArgumentsItDidNotMake)
{
    QDir().mkpath(dumps_dir());
    // In order: an id that climbs out of the folder, an id with a trailing newline, a flag other
    // than 0 or 1, and too few arguments. Each one must end in exit code 2.
    const QStringList bad[] = {
        {dumps_dir(), "../../etc/passwd", "1"},
        {dumps_dir(), "0b7d9a52-6c1e-4d3f-8a2b-9e4f5c6d7e80\n", "1"},
        {dumps_dir(), "0b7d9a52-6c1e-4d3f-8a2b-9e4f5c6d7e80", "yes"},
        {dumps_dir()},
    };
    for (const QStringList& args : bad) {
        // Removed for each case so reporter_exit reads only that run's code.
        QFile::remove(programs_->path() + "/reporter.exit");
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(programs_->path() + "/morvik32-crashreporter", args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(reporter_exit(), "2") << args.join(' ').toStdString();
    }
    EXPECT_EQ(upload_requests(), 0u);
    EXPECT_TRUE(dialog_args().isEmpty());
}

TEST_F(CrashChain, SecondCrashWhileTheFirstReporterRuns)
{
    // The first upload is held for a while; the second crash comes meanwhile.
    service_->control("script", {{"path", "other/File/upload"}, {"delay_ms", 1500}});
    // The second trigger runs after the first has died, while the first reporter is still held up
    // by the 1500 ms upload delay scripted above.
    QProcess first, second;
    ASSERT_TRUE(crash("segv", &first));
    ASSERT_TRUE(crash("abort", &second));
    ASSERT_TRUE(wait_for_reporter(2));
    EXPECT_EQ(reporter_exit(), "0\n0");
    const QStringList files = dumps();
    ASSERT_EQ(files.size(), 2);
    const json uploads = service_->control("recorded")["uploads"];
    ASSERT_EQ(uploads.size(), 2u);
    // Each crash gets its own id, so the two uploads have different file names.
    EXPECT_NE(uploads[0]["filename"], uploads[1]["filename"]);
    for (const json& up : uploads) {
        EXPECT_EQ(up["sign_ok"], true);
        EXPECT_TRUE(files.contains(QString::fromStdString(up["filename"].get<std::string>())));
    }
    // Two starts of the dialog, each with the token.
    EXPECT_EQ(dialog_args_after(2).count(kToken.toUtf8()), 2);
}

TEST(CrashInstall, FolderRules)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("afile");
    ASSERT_TRUE(write_text(file, "x"));
    // A process-wide singleton, so its state carries over between the CrashInstall tests.
    korrin::crash::reporter& r = korrin::crash::reporter::instance();
    // A plain file, a path below a file and an empty path are all refused.
    EXPECT_FALSE(r.init(file));
    EXPECT_FALSE(r.init(file + "/below"));
    EXPECT_FALSE(r.init(QString()));
    EXPECT_EQ(korrin::crash::Handler::instance().callback(), nullptr);

    const QString nested = dir.filePath("a/b/dumps");
    // Missing parents are created and the folder ends up private, 0700.
    EXPECT_TRUE(r.init(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(mode_of(nested), 0700);
    EXPECT_EQ(korrin::crash::Handler::instance().callback(), r.callback());
    // Installing again replaces the first.
    EXPECT_TRUE(r.init(nested));
    // A refused init leaves the callback of the earlier successful one in place.
    EXPECT_FALSE(r.init(file));
    EXPECT_EQ(korrin::crash::Handler::instance().callback(), r.callback());
}

TEST(CrashInstall, MinidumpCallbackHandsOverToTheContext)
{
    struct Recorder : korrin::crash::Handler::Callback
    {
        QString dir, id;
        bool succeeded = false;
        bool on_minidump(const QString& d, const QString& i, bool s) override
        {
            dir = d;
            id = i;
            succeeded = s;
            return !s;
        }
    } recorder;
    // With no context the callback returns true.
    EXPECT_TRUE(korrin::crash::Handler::minidump_callback(u"/x/dumps", u"id-1", nullptr, false));
    // With a context it returns the context's answer: here s is false, so the recorder returns
    // true.
    EXPECT_TRUE(korrin::crash::Handler::minidump_callback(u"/x/dumps", u"id-1", &recorder, false));
    EXPECT_EQ(recorder.dir, "/x/dumps");
    EXPECT_EQ(recorder.id, "id-1");
    // s is true, so the recorder returns false.
    EXPECT_FALSE(korrin::crash::Handler::minidump_callback(u"/x/d", u"i", &recorder, true));
    EXPECT_TRUE(recorder.succeeded);
    // The client's own callback declines an unwritten dump at once.
    EXPECT_FALSE(korrin::crash::reporter::instance().callback()->on_minidump("/nonexistent", "x", false));
}

TEST(CrashInstall, TokenIsTheDialogs)
{
    EXPECT_EQ(korrin::crash::crash_dialog_token(), kToken);
    // The token is expected to be 58 characters long.
    EXPECT_EQ(korrin::crash::crash_dialog_token().size(), 58);
}

// Arming keeps its record buffers (a megabyte and more) mapped but not
// resident: the memory comes only when a crash writes a record. Measured in
// a fresh process, where no earlier setup is freed as the new one comes.
TEST(CrashInstall, ArmingDoesNotMakeTheRecordBuffersResident)
{
    QTemporaryDir dir;
    QProcess probe;
    // crash_arm_probe prints the growth of anonymous memory in KB from arming once.
    probe.start(bin_dir() + "/crash_arm_probe", {dir.path()});
    ASSERT_TRUE(probe.waitForFinished(10000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    bool ok = false;
    // ok stays false if the probe printed nothing numeric.
    const long long grown = probe.readAllStandardOutput().trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok);
    // 512 KB sits well below the megabyte-plus of buffers, which would exceed it if they became
    // resident.
    EXPECT_LT(grown, 512) << "arming made " << grown << " KB resident";
}

// A dumps folder that is not the user's own and private is refused, and
// says why; making it private is not taken on trust.
TEST(CrashInstall, FolderMustBeTheUsersOwnAndPrivate)
{
    QTemporaryDir dir;
    korrin::crash::reporter& r = korrin::crash::reporter::instance();
    // why is the text the refusal must contain; root_only marks cases that need chown to a
    // different uid.
    struct Case
    {
        const char* what;
        std::function<QString()> make;
        const char* why;
        bool root_only;
    };
    const Case cases[] = {
        {"a link to a private folder",
         [&] {
             // The real folder is private, but it is reached through a link, and that alone is
             // enough to refuse it.
             QDir().mkpath(dir.filePath("real"));
             QFile::setPermissions(dir.filePath("real"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             QFile::link(dir.filePath("real"), dir.filePath("linked"));
             return dir.filePath("linked");
         },
         "is a link", false},
        {"another user's folder, open to all",
         [&] {
             const QString d = dir.filePath("theirs");
             QDir().mkpath(d);
             ::chown(QFile::encodeName(d).constData(), 65534, 65534);
             ::chmod(QFile::encodeName(d).constData(), 0777);
             return d;
         },
         "belongs to another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without root the case is skipped with a note, not failed.
        if (c.root_only && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": playing another user needs root\n", c.what);
            continue;
        }
        const QString folder = c.make();
        EXPECT_FALSE(r.init(folder));
        // The reason for the refusal is read from the Handler after the failed init.
        const QString why = korrin::crash::Handler::instance().refusal();
        EXPECT_TRUE(why.contains(c.why)) << why.toStdString();
        // Every refusal ends with the same phrase, whatever its cause.
        EXPECT_TRUE(why.contains("no crash records are written")) << why.toStdString();
    }
    // A folder of ours that was open to others is made private and taken.
    const QString open = dir.filePath("open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    // Our own 0777 folder is accepted, tightened to 0700, and leaves no refusal behind.
    EXPECT_TRUE(r.init(open));
    EXPECT_EQ(mode_of(open), 0700);
    EXPECT_TRUE(korrin::crash::Handler::instance().refusal().isEmpty());
}

TEST_F(CrashChain, DumpsFolderOfAnotherUserIsRefusedAndLogged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    // Another user made the folder first and left it open to all.
    QDir().mkpath(dumps_dir());
    // A different uid and gid own the folder, and it is open to everyone.
    ASSERT_EQ(::chown(QFile::encodeName(dumps_dir()).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dumps_dir()).constData(), 0777), 0);
    QProcess trigger;
    trigger.setProcessEnvironment(environment());
    trigger.start(programs_->path() + "/crash_trigger", {"segv"});
    ASSERT_TRUE(trigger.waitForFinished(15000));
    EXPECT_EQ(trigger.exitStatus(), QProcess::NormalExit);
    // crash_trigger returns 3 when installCrashHandler fails, before it ever faults, so a normal
    // exit is expected.
    EXPECT_EQ(trigger.exitCode(), 3) << "the handler must not be installed";
    EXPECT_TRUE(dumps().isEmpty());
    // Both lines come from the trigger's start-up log note.
    EXPECT_TRUE(log().contains("initialize crash handler failed...")) << log().toStdString();
    EXPECT_TRUE(log().contains("belongs to another user: no crash records are written")) << log().toStdString();
}

TEST_F(CrashChain, FolderOpenedToOthersAfterStartGetsNoRecord)
{
    // The folder was private when the handler was installed and is open to
    // everyone by the time of the crash: nothing is written into it.
    ASSERT_TRUE(crash("opendir"));
    ASSERT_TRUE(wait_for_reporter());
    // As with an unwritten dump, the reporter exits 1, sends nothing and starts no dialog.
    EXPECT_EQ(reporter_exit(), "1");
    EXPECT_TRUE(dumps().isEmpty());
    EXPECT_EQ(upload_requests(), 0u);
    EXPECT_TRUE(dialog_args().isEmpty());
    EXPECT_TRUE(log().contains("no crash record written: the dumps folder is open to other users")) << log().toStdString();
}

// What stands in the record's place is checked by the reporter: a link to a
// file only the user may read, a pipe, another user's file are not sent,
// the refusal is logged, and the dialog comes all the same.
TEST_F(CrashChain, ReporterSendsOnlyTheUsersOwnRecord)
{
    const QString secret = home_.filePath("secret.txt");
    ASSERT_TRUE(write_text(secret, "only the victim may read this\n"));
    // The secret is readable only by its owner, 0600.
    ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    struct Case
    {
        const char* what;
        std::function<bool(const QString&)> plant;
        const char* logged;
        bool root_only;
    };
    const Case cases[] = {
        {"link to the user's secret", [&](const QString& p) { return QFile::link(secret, p); }, "is a link", false},
        {"pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "is not a plain file", false},
        {"another user's file",
         [](const QString& p) {
             // The file looks like a complete record but is then given to a different uid.
             return write_text(p, "MORVIK-CRASH-DUMP 1\nend\n") && ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
         },
         "belongs to another user", true},
    };
    const QString id = "0b7d9a52-6c1e-4d3f-8a2b-9e4f5c6d7e80";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root_only && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": playing another user needs root\n", c.what);
            continue;
        }
        // A clean state per case; the folder is then recreated as the client makes it.
        SetUp();
        QDir(home_.filePath("data/MORVIK")).removeRecursively();
        QDir().mkpath(dumps_dir());
        ::chmod(QFile::encodeName(dumps_dir()).constData(), 0700);
        ASSERT_TRUE(c.plant(dumps_dir() + "/" + id + ".dmp"));
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(programs_->path() + "/morvik32-crashreporter", {dumps_dir(), id, "1"});
        ASSERT_TRUE(p.waitForFinished(15000));
        // The reporter still exits 0 after refusing: no upload happens, the refusal is logged, and
        // the dialog starts.
        EXPECT_EQ(reporter_exit(), "0");
        EXPECT_EQ(upload_requests(), 0u);
        EXPECT_TRUE(log().contains(QByteArray("crash record not sent: ") + id.toUtf8() + ".dmp " + c.logged))
            << log().toStdString();
        EXPECT_TRUE(log().contains("Report, ret: false"));
        EXPECT_EQ(dialog_args_after(1), "1\n" + kToken.toUtf8() + "\n");
    }
}

// An upload whose reply never ends: the reporter reads a bounded amount,
// logs the failure and starts the dialog (before, it ran out of memory and
// aborted without any dialog).
TEST_F(CrashChain, EndlessUploadReplyStillEndsInTheDialog)
{
    testsupport::LocalHttpServer server;
    std::atomic<int> requests{0};
    std::atomic<long long> sent{0};
    server.server().Post("/other/File/upload", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        // The provider never finishes: it keeps writing 64 KiB chunks until the sink fails because
        // the client hung up; sent counts only the bytes the sink accepted.
        res.set_chunked_content_provider("application/json", [&sent](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, '7');
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            sent += static_cast<long long>(chunk.size());
            return true;
        });
    });
    ASSERT_TRUE(server.start());
    set_upload_url(QString::fromStdString(server.base_url()) + "other/File/upload");
    ASSERT_TRUE(crash("segv"));
    ASSERT_TRUE(wait_for_reporter());
    EXPECT_EQ(reporter_exit(), "0");
    // Two requests, one per upload try.
    EXPECT_EQ(requests.load(), 2);
    // The reporter hung up early: what it took in stays small (socket
    // buffers aside). Unbounded, it took in gigabytes.
    EXPECT_LT(sent.load(), 64ll << 20);
    // 64ll << 20 is 64 MiB, the bound checked just before this line.
    EXPECT_TRUE(log().contains("Report, ret: false")) << log().toStdString();
    EXPECT_EQ(dialog_args_after(1), "1\n" + kToken.toUtf8() + "\n");
    server.stop();
}

// The record's memory map names neither the home folder nor the user.
TEST_F(CrashChain, UploadedRecordNamesNoHomeFolderAndNoUser)
{
    const QString user = QString::fromStdString(platform::files::user_name());
    ASSERT_FALSE(user.isEmpty());
    // A fake home whose path contains the real user name, so any name that escapes the scrubbing
    // would show up in the record.
    const QString home = home_.filePath("home/" + user);
    const QString cache = home + "/.cache/fontconfig/f00d.cache-7";
    const QString media = home_.filePath("media/" + user + "/disk.bin");
    QDir().mkpath(QFileInfo(cache).path());
    QDir().mkpath(QFileInfo(media).path());
    ASSERT_TRUE(write_text(cache, QByteArray(4096, 'c')));
    ASSERT_TRUE(write_text(media, QByteArray(4096, 'm')));

    QProcessEnvironment env = environment();
    // HOME points at the fake home, which is what the record's paths are scrubbed against.
    env.insert("HOME", home);
    // The trigger maps each file in this ':'-separated list before it faults.
    env.insert("CRASH_TRIGGER_MAP", cache + ":" + media);
    QProcess trigger;
    trigger.setProcessEnvironment(env);
    trigger.start(programs_->path() + "/crash_trigger", {"mapped"});
    ASSERT_TRUE(trigger.waitForFinished(15000));
    ASSERT_EQ(trigger.exitStatus(), QProcess::CrashExit) << trigger.exitCode();
    ASSERT_TRUE(wait_for_reporter());
    const json uploads = service_->control("recorded")["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    // stored is where the service kept the uploaded bytes.
    const QByteArray sent = read_all(QString::fromStdString(uploads[0]["stored"].get<std::string>()));
    // Everything from the "maps:" line onwards, used below to check the map.
    const QByteArray maps = sent.mid(sent.indexOf("\nmaps:\n"));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(sent.contains(home.toUtf8())) << maps.toStdString();
    // Neither the home path nor any "/user/" path segment may appear anywhere in the record.
    EXPECT_FALSE(sent.contains("/" + user.toUtf8() + "/")) << maps.toStdString();
    // The home prefix becomes "~" and the user segment under /media becomes "<user>".
    EXPECT_TRUE(maps.contains(" ~/.cache/fontconfig/f00d.cache-7\n")) << maps.toStdString();
    EXPECT_TRUE(maps.contains("/media/<user>/disk.bin\n")) << maps.toStdString();
    // The program's own code is still listed.
    EXPECT_TRUE(maps.contains("/crash_trigger\n")) << maps.toStdString();
}

TEST(CrashRecordPaths, HomeFolderAndUserNameAreReplaced)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // The second case shows /home/ann/work/bin/x becoming ~/bin/x, so the deeper home wins.
    const std::vector<std::string> homes = {"/home/ann/work", "/home/ann"};
    const Case cases[] = {
        {"7f00-7f01 r--p 00000000 08:01 12 /home/ann/.cache/fc.cache\n", "7f00-7f01 r--p 00000000 08:01 12 ~/.cache/fc.cache\n"},
        {"7f00-7f01 r-xp 00000000 08:01 12 /home/ann/work/bin/x\n", "7f00-7f01 r-xp 00000000 08:01 12 ~/bin/x\n"},
        {"7f00-7f01 r--p 00000000 08:01 12 /home/ann/a (deleted)\n", "7f00-7f01 r--p 00000000 08:01 12 ~/a (deleted)\n"},
        {"7f00-7f01 r--p 00000000 08:01 12 /home/anne/x\n", "7f00-7f01 r--p 00000000 08:01 12 /home/anne/x\n"},
        {"7f00-7f01 r--p 00000000 08:01 12 /media/ann/disk/ann\n", "7f00-7f01 r--p 00000000 08:01 12 /media/<user>/disk/<user>\n"},
        {"7f00-7f01 r--p 00000000 08:01 12 /srv/annual/x\n", "7f00-7f01 r--p 00000000 08:01 12 /srv/annual/x\n"},
        {"7f00-7f01 rw-p 00000000 00:00 0 [heap]\n", "7f00-7f01 rw-p 00000000 00:00 0 [heap]\n"},
        {"7f00-7f01 r--p 00000000 08:01 12 /usr/lib/libc.so.6", "7f00-7f01 r--p 00000000 08:01 12 /usr/lib/libc.so.6"},
    };
    // Only whole path segments are replaced: /home/anne and /srv/annual stay as they are, every
    // "ann" segment under /media is replaced, and lines without a path or without a final newline
    // come back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(korrin::crash::capture::scrub_paths(c.in, homes, "ann"), c.out) << c.in;
    // Several lines at once, and no user name known.
    EXPECT_EQ(korrin::crash::capture::scrub_paths("a /home/ann/x\nb /media/ann/y\n", {"/home/ann"}, ""),
              "a ~/x\nb /media/ann/y\n");
}
