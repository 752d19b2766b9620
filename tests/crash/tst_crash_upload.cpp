// The signed multipart upload of a crash dump: body bytes, boundary,
// signature, and how replies of the stand-in service are judged.
#include "foundation/crash_upload.h"
#include "foundation/service_config.h"

#include "local_http_server.h"
#include "standin_service.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using korrin::crash::HttpUpload;
using korrin::crash::UploadFiles;
using korrin::crash::UploadParameters;
using korrin::crash::Uploader;
using json = nlohmann::json;

namespace {

const char* const kVersion = "1.0.0-17121915-dorod";
const char* const kKey = "QK47RTM28-5WX63PB91Hqaz-m4kt-r7v36e";

// Creates or truncates name inside dir, writes bytes exactly (embedded NUL bytes included, since
// QByteArray carries its own length) and returns the full path; the open and write results are not
// checked, so the path comes back either way.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Points the client's service.ini at `upload_url` (and an optional key).
void configure(const QString& upload_url, const QString& key = QString())
{
    // The environment variable names the client's ini file. Truncating it leaves only the crash
    // section, so a key set by an earlier call does not survive a later call without one.
    QFile ini(QString::fromLocal8Bit(qgetenv("MORVIK_SERVICE_INI")));
    // ASSERT_TRUE inside a void helper returns from configure only; the calling test goes on
    // running.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "[crash]\nupload_url=" + upload_url.toUtf8() + "\n";
    if (!key.isEmpty())
        text += "sign_key=" + key.toUtf8() + "\n";
    ini.write(text);
    ini.close();
    // The reload makes the next make_sign or upload read the file just written. With no sign_key
    // line, the signing test expects the signature to use kKey.
    util::service::reload();
}

// Gives 32 lowercase hex digits, the form the signature test matches against ^[0-9a-f]{32}$.
QString md5(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// Port 0 lets the system choose a free port. The probe is closed before returning, so nothing
// listens there afterwards and a connection to it is refused.
int free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// The expected body lists the parameters by name (app, f, platform, sign, version), not in the
// order they are given. Every file part follows all of them, carrying filename and an octet-stream
// type, and the body ends with the closing --BND-- line.
TEST(CrashUploadBody, BytesOfTheCrashForm)
{
    QTemporaryDir dir;
    // Length 6 keeps the NUL and the CR LF, so the comparison shows the dump is copied byte for
    // byte, not as text.
    const QByteArray dump("MD\0\r\nX", 6);
    const QString path = write_file(dir, "0f1e2d3c.dmp", dump);
    const UploadParameters parameters = {{"f", "json"},          {"app", "morvik"},
                                         {"version", kVersion}, {"platform", "win_7"},
                                         {"sign", "0123456789abcdef0123456789abcdef"}};
    const UploadFiles files = {{"file", {"0f1e2d3c.dmp", path}}};
    QByteArray body;
    ASSERT_TRUE(HttpUpload::GenerateRequestBody(parameters, files, "BND", &body));

    const QByteArray expected = QByteArray("--BND\r\n"
                                           "Content-Disposition: form-data; name=\"app\"\r\n\r\n"
                                           "morvik\r\n"
                                           "--BND\r\n"
                                           "Content-Disposition: form-data; name=\"f\"\r\n\r\n"
                                           "json\r\n"
                                           "--BND\r\n"
                                           "Content-Disposition: form-data; name=\"platform\"\r\n\r\n"
                                           "win_7\r\n"
                                           "--BND\r\n"
                                           "Content-Disposition: form-data; name=\"sign\"\r\n\r\n"
                                           "0123456789abcdef0123456789abcdef\r\n"
                                           "--BND\r\n"
                                           "Content-Disposition: form-data; name=\"version\"\r\n\r\n"
                                           "1.0.0-17121915-dorod\r\n"
                                           "--BND\r\n"
                                           "Content-Disposition: form-data; name=\"file\"; filename=\"0f1e2d3c.dmp\"\r\n"
                                           "Content-Type: application/octet-stream\r\n"
                                           "\r\n")
        + dump + QByteArray("\r\n--BND--\r\n");
    EXPECT_EQ(body, expected);
}

// Each case breaks exactly one input. The successful call at the end uses the same parameters,
// file and boundary, so each refusal comes from the changed piece alone.
TEST(CrashUploadBody, RefusesWhatCannotBeSent)
{
    QTemporaryDir dir;
    const QString path = write_file(dir, "a.dmp", "x");
    const UploadParameters parameters = {{"app", "morvik"}};
    struct Case
    {
        const char* what;
        UploadFiles files;
        QByteArray boundary;
    };
    const Case cases[] = {
        {"empty announced name", {{"file", {"", path}}}, "B"},
        {"empty part name", {{"", {"a.dmp", path}}}, "B"},
        {"unreadable file", {{"file", {"a.dmp", dir.filePath("missing.dmp")}}}, "B"},
        {"empty boundary", {{"file", {"a.dmp", path}}}, ""},
    };
    for (const Case& c : cases) {
        QByteArray body;
        EXPECT_FALSE(HttpUpload::GenerateRequestBody(parameters, c.files, c.boundary, &body)) << c.what;
    }
    QByteArray body;
    EXPECT_TRUE(HttpUpload::GenerateRequestBody(parameters, {{"file", {"a.dmp", path}}}, "B", &body));
}

TEST(CrashUploadBody, BoundaryIsTwoRandValues)
{
    // Seeding twice with the same value makes GenerateBoundary draw the same two rand values
    // recorded here.
    std::srand(7);
    const unsigned first = static_cast<unsigned>(std::rand());
    const unsigned second = static_cast<unsigned>(std::rand());
    std::srand(7);
    const QByteArray boundary = HttpUpload::GenerateBoundary();
    // 27 dashes plus two 8-digit hex fields gives 43 bytes. For example, a rand value of 0x1a2b
    // becomes 00001A2B: uppercase and left-padded with zeros.
    EXPECT_EQ(boundary.size(), 43);
    const QByteArray expected =
        QByteArray(27, '-') + QByteArray::number(first, 16).toUpper().rightJustified(8, '0')
        + QByteArray::number(second, 16).toUpper().rightJustified(8, '0');
    EXPECT_EQ(boundary, expected);
    // The header carries the boundary without the two leading dashes that body delimiter lines
    // add.
    EXPECT_EQ(HttpUpload::RequestHeader(boundary), "Content-Type: multipart/form-data; boundary=" + expected);
}

TEST(CrashUploadBody, ParameterNames)
{
    struct Case
    {
        QString name;
        bool ok;
    };
    // As tested, names are refused when empty or when they contain a double quote, a newline or a
    // non-ASCII character. A space, a tilde and the DEL byte 0x7f are accepted.
    const Case cases[] = {{"app", true},     {"a b~", true},    {"", false},       {"a\"b", false},
                          {"a\nb", false},   {"na\x7fme", true}, {QString::fromUtf8("名"), false}};
    for (const Case& c : cases)
        EXPECT_EQ(HttpUpload::CheckParameters({{c.name, "v"}}), c.ok) << c.name.toStdString();
}

TEST(CrashUploadSign, KnownValueAndEachPieceCounts)
{
    // A URL on port 1 is enough here, because make_sign only reads the configuration and sends
    // nothing.
    configure("http://127.0.0.1:1/other/File/upload");
    Uploader& up = Uploader::instance();
    const QString sign = up.make_sign("morvik", kVersion, "win_?", "a.dmp");
    // The signature is the md5 of file name, app, version, key and platform, concatenated in that
    // order with no separators.
    EXPECT_EQ(sign, md5(QByteArray("a.dmp") + "morvik" + kVersion + kKey + "win_?"));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(sign).hasMatch());

    struct Case
    {
        const char* what;
        QString app, version, platform, file;
    };
    // Each row changes one input from the known call, so a match with sign would show that piece
    // is left out of the hash.
    const Case changed[] = {
        {"app", "morvik2", kVersion, "win_?", "a.dmp"},
        {"version", "morvik", "1.0.0-17121915-other", "win_?", "a.dmp"},
        {"platform", "morvik", kVersion, "win_7", "a.dmp"},
        {"file name", "morvik", kVersion, "win_?", "b.dmp"},
    };
    for (const Case& c : changed)
        EXPECT_NE(up.make_sign(c.app, c.version, c.platform, c.file), sign) << c.what;

    // The key comes from service.ini.
    configure("http://127.0.0.1:1/other/File/upload", "another-key");
    EXPECT_NE(up.make_sign("morvik", kVersion, "win_?", "a.dmp"), sign);
    EXPECT_EQ(up.make_sign("morvik", kVersion, "win_?", "a.dmp"),
              md5(QByteArray("a.dmp") + "morvik" + kVersion + "another-key" + "win_?"));
    // Restores the default key so later tests sign with kKey again.
    configure("http://127.0.0.1:1/other/File/upload");
}

class CrashUploadService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service_ = std::make_unique<testsupport::StandinService>();
        ASSERT_TRUE(service_->isRunning()) << service_->errorOutput().toStdString();
        url_ = service_->baseUrl() + "other/File/upload";
        configure(url_);
        // The dump is 25 bytes: 20 for the first line, 1 NUL and 4 for "end\n". That size is
        // checked against what the service records.
        path_ = write_file(dir_, "5c1d0e36-3b61-4f55-9d2b-2d6c3e1d1a10.dmp", QByteArray("MORVIK-CRASH-DUMP 1\n\0end\n", 25));
    }

    // Parsed uploads the service has seen so far; upload_requests instead counts every request to
    // the upload path.
    json uploads() { return service_->control("recorded")["uploads"]; }
    size_t upload_requests() { return service_->control("recorded", {{"path", "other/File/upload"}})["requests"].size(); }
    // Goes through the whole client path (configured URL, signature, body, reply judgement) with
    // fixed app, version and platform.
    bool upload() { return Uploader::instance().upload("morvik", kVersion, "win_?", path_); }

    QTemporaryDir dir_;
    std::unique_ptr<testsupport::StandinService> service_;
    QString url_;
    QString path_;
};

TEST_F(CrashUploadService, AcceptedUploadIsSignedAndWhole)
{
    ASSERT_TRUE(upload());
    const json all = uploads();
    ASSERT_EQ(all.size(), 1u);
    const json& up = all[0];
    EXPECT_EQ(up["sign_ok"], true);
    EXPECT_EQ(up["filename"], "5c1d0e36-3b61-4f55-9d2b-2d6c3e1d1a10.dmp");
    // The sign field is compared with itself because its value depends on the key. Its correctness
    // is judged by the service through sign_ok.
    EXPECT_EQ(up["fields"], json({{"app", "morvik"}, {"f", "json"}, {"platform", "win_?"},
                                  {"sign", up["fields"]["sign"]}, {"version", kVersion}}));
    EXPECT_EQ(up["size"], 25);
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The md5 of the received file must equal that of the bytes on disk, so the NUL byte and the
    // tail arrived intact.
    EXPECT_EQ(QString::fromStdString(up["md5"].get<std::string>()), md5(f.readAll()));
    EXPECT_EQ(upload_requests(), 1u);
}

TEST_F(CrashUploadService, ReplyTable)
{
    struct Case
    {
        const char* what;
        // A null rule leaves the service's default acceptance in place.
        json rule; // script rule for the upload path, or null
        bool ok;
        int status;
    };
    // As tested, a 500 fails even when its body says code 0, a code 1 fails, and an empty or HTML
    // 200 counts as accepted. A truncated body fails.
    const Case cases[] = {
        {"plain acceptance", nullptr, true, 200},
        {"500 whose body says code 0", {{"status", 500}}, false, 500},
        {"empty 200", {{"body", "empty"}}, true, 200},
        {"code 1", {{"code", 1}}, false, 200},
        {"code 0", {{"code", 0}}, true, 200},
        {"short body", {{"body", "partial"}}, false, 200},
        {"html 200", {{"body", "html"}}, true, 200},
    };
    for (const Case& c : cases) {
        if (!c.rule.is_null()) {
            json rule = c.rule;
            rule["path"] = "other/File/upload";
            ASSERT_TRUE(service_->control("script", rule).value("ok", false)) << c.what;
        }
        EXPECT_EQ(upload(), c.ok) << c.what;

        // The same through the transfer alone, for its status.
        if (!c.rule.is_null()) {
            json rule = c.rule;
            rule["path"] = "other/File/upload";
            service_->control("script", rule);
        }
        // SendRequest takes the timeout by pointer; other calls pass nullptr.
        const int timeout = 5000;
        QString response;
        int status = -1;
        const bool sent = HttpUpload::SendRequest(url_, {{"app", "morvik"}}, {{"file", {"a.dmp", path_}}}, &timeout,
                                                  &response, &status);
        EXPECT_EQ(status, c.status) << c.what;
        // SendRequest judges only the transfer. A code 1 reply still counts as sent, while a 500
        // or a short body does not.
        EXPECT_EQ(sent, c.status == 200 && std::string(c.what) != "short body") << c.what;
    }
}

TEST_F(CrashUploadService, NothingIsSentForBadInput)
{
    // A dump that does not exist.
    EXPECT_FALSE(Uploader::instance().upload("morvik", kVersion, "win_?", dir_.filePath("missing.dmp")));
    // A folder in place of the dump.
    EXPECT_FALSE(Uploader::instance().upload("morvik", kVersion, "win_?", dir_.path()));
    // A parameter name with a double quote.
    int status = -1;
    EXPECT_FALSE(HttpUpload::SendRequest(url_, {{"na\"me", "v"}}, {{"file", {"a.dmp", path_}}}, nullptr, nullptr, &status));
    // Status 0 means no reply was received; the call overwrites the -1 even though nothing was
    // sent.
    EXPECT_EQ(status, 0);
    // Other schemes.
    const QString other_port = QString::number(service_->port());
    // Only http URLs are expected to be sent. ftp, file, gopher and an unparsable string are all
    // refused.
    for (const QString& url : {QString("ftp://127.0.0.1:" + other_port + "/other/File/upload"),
                               QString("file://" + path_), QString("gopher://127.0.0.1:" + other_port + "/"),
                               QString("not a url")})
        EXPECT_FALSE(HttpUpload::SendRequest(url, {{"app", "morvik"}}, {{"file", {"a.dmp", path_}}}, nullptr, nullptr,
                                             nullptr))
            << url.toStdString();
    // Zero requests at the upload path shows the refusals happened before anything reached the
    // service.
    EXPECT_EQ(upload_requests(), 0u);
}

TEST_F(CrashUploadService, StalledReplyEndsAtTheTimeLimit)
{
    // The service holds its reply for 6 s, well past the 1 s timeout given below.
    service_->control("script", {{"path", "other/File/upload"}, {"delay_ms", 6000}});
    const int timeout = 1000;
    int status = -1;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(HttpUpload::SendRequest(url_, {{"app", "morvik"}}, {{"file", {"a.dmp", path_}}}, &timeout, nullptr,
                                         &status));
    // Ends at the 1 s limit; without it the reply comes after the 6 s delay.
    EXPECT_LT(clock.elapsed(), 4500);
    // The lower bound shows the call waited for the limit rather than failing early for another
    // reason.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(status, 0);
}

TEST(CrashUploadPeer, ServiceDown)
{
    QTemporaryDir dir;
    const QString path = write_file(dir, "a.dmp", "x");
    // No listener on that port, so the connection is refused outright.
    configure(QString("http://127.0.0.1:%1/other/File/upload").arg(free_port()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Uploader::instance().upload("morvik", kVersion, "win_?", path));
    // Under 3 s shows a refused connection ends the upload without waiting out a timeout.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(CrashUploadPeer, ReplyBodiesAsJson11ReadsThem)
{
    testsupport::LocalHttpServer server;
    // Written here, read on the server's thread.
    std::mutex mutex;
    std::string body;
    // The handler runs on the server's thread and reads body under the mutex that the loop below
    // writes it under.
    server.server().Post("/other/File/upload", [&mutex, &body](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        res.set_content(body, "application/json");
    });
    ASSERT_TRUE(server.start());
    configure(QString::fromStdString(server.base_url()) + "other/File/upload");
    QTemporaryDir dir;
    const QString path = write_file(dir, "a.dmp", "x");
    struct Case
    {
        std::string body;
        bool ok;
    };
    // As tested, only a numeric code decides: 0.9 passes like 0, while 1.5 and -3 fail. A string,
    // null or boolean code, a missing code, an array or non-JSON text all count as accepted.
    const Case cases[] = {
        {R"({"code":0})", true},   {R"({"code":1})", false},       {R"({"code":-3})", false},
        {R"({"code":0.9})", true}, {R"({"code":1.5})", false},     {R"({"code":"1"})", true},
        {R"({"msg":"x"})", true},  {"not json at all", true},       {R"([1,2])", true},
        {R"({"code":null})", true}, {R"({"code":true})", true},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The lock is released before uploading, so the handler can take it while the request
            // is served.
            body = c.body;
        }
        EXPECT_EQ(Uploader::instance().upload("morvik", kVersion, "win_?", path), c.ok) << c.body;
    }
}

// The reply is read up to a bound: an endless one ends the upload at once
// (unbounded, it filled the reporter's memory until it aborted), while a
// long but sane reply still counts.
TEST(CrashUploadPeer, RepliesAreReadUpToABound)
{
    testsupport::LocalHttpServer server;
    // Atomic because the handler reads it on the server's thread while the test sets it.
    std::atomic<bool> endless{false};
    // Written here, read on the server's thread.
    std::mutex mutex;
    std::string body;
    server.server().Post("/other/File/upload", [&](const httplib::Request&, httplib::Response& res) {
        if (!endless) {
            std::lock_guard<std::mutex> lock(mutex);
            res.set_content(body, "application/json");
            return;
        }
        // Each call writes another 64 KiB of spaces and never signals the end, so the reply has no
        // end.
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, ' ');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    ASSERT_TRUE(server.start());
    configure(QString::fromStdString(server.base_url()) + "other/File/upload");
    QTemporaryDir dir;
    const QString path = write_file(dir, "a.dmp", "x");

    const auto reply = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        body = text;
    };
    // 40 KiB of leading spaces before the JSON: a reply this long must still be read to its code.
    reply(std::string(40 * 1024, ' ') + R"({"code":1})");
    EXPECT_FALSE(Uploader::instance().upload("morvik", kVersion, "win_?", path)) << "a long reply is still read";
    reply(std::string(40 * 1024, ' ') + R"({"code":0})");
    EXPECT_TRUE(Uploader::instance().upload("morvik", kVersion, "win_?", path));

    endless = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Uploader::instance().upload("morvik", kVersion, "win_?", path));
    // Without a bound it runs until the 60 s limit of the whole exchange.
    EXPECT_LT(clock.elapsed(), 20000);
    server.stop();
}

// Only a plain file of the user's own is sent: not what a link put in the
// record's place points to, not a pipe, not another user's file.
TEST(CrashUploadPeer, OnlyTheUsersOwnPlainFileIsSent)
{
    testsupport::LocalHttpServer server;
    std::atomic<int> requests{0};
    server.server().Post("/other/File/upload", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(R"({"code":0})", "application/json");
    });
    ASSERT_TRUE(server.start());
    configure(QString::fromStdString(server.base_url()) + "other/File/upload");
    QTemporaryDir dir;
    const QString secret = write_file(dir, "secret", "only mine");
    // Owner-only permissions on the file that a link case points to.
    ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));

    struct Case
    {
        const char* what;
        std::function<bool(const QString&)> plant;
        bool root_only;
    };
    // Each case plants a different non-plain or foreign object at the record path. Only the chown
    // case needs root, because it hands the file to uid and gid 65534.
    const Case cases[] = {
        {"link to another file", [&](const QString& p) { return QFile::link(secret, p); }, false},
        {"pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, false},
        {"another user's file",
         [&](const QString& p) {
             return !write_file(dir, QFileInfo(p).fileName(), "theirs").isEmpty()
                 && ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root_only && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": playing another user needs root\n", c.what);
            continue;
        }
        // The case's index in the array (0, 1, 2) names each record, so cases never reuse a path.
        const QString record = dir.filePath(QString("%1.dmp").arg(&c - cases));
        ASSERT_TRUE(c.plant(record));
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(Uploader::instance().upload("morvik", kVersion, "win_?", record));
        EXPECT_LT(clock.elapsed(), 5000);
        QByteArray contents;
        // The file reader refuses the same objects, not just the upload.
        EXPECT_FALSE(HttpUpload::GetFileContents(record, &contents));
    }
    // No request reached the server for any planted record.
    EXPECT_EQ(requests.load(), 0);
    // The same file, put there as the record itself, is sent.
    const QString own = write_file(dir, "own.dmp", "only mine");
    // Same contents as secret, but as a plain file of the user's own under the record's name, so
    // it is sent. The count rises to exactly 1.
    EXPECT_TRUE(Uploader::instance().upload("morvik", kVersion, "win_?", own));
    EXPECT_EQ(requests.load(), 1);
    server.stop();
}
