// Programs the client starts get none of its connections: a child that
// inherited them would keep the service's connections open for as long as
// it runs. Checked with transfers in flight (their connections surely open)
// and a file this process holds without close-on-exec, by listing what the
// started program holds.
#include "api/http/transport.h"
#include "api_support.h"
#include "local_http_server.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What a program's descriptors lead to, from `ls -l /proc/<pid>/fd`.
std::map<int, QString> descriptors(const QString& listing)
{
    std::map<int, QString> out;
    static const QRegularExpression line(QStringLiteral(" (\\d+) -> (.*)$"));
    for (const QString& l : listing.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            out[m.captured(1).toInt()] = m.captured(2);
    }
    return out;
}

// The "socket:[inode]" targets of this process's connections to `port` on
// loopback, from the kernel's table of TCP sockets.
QSet<QString> connectionsTo(int port)
{
    QSet<QString> inodes;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    const QString remote = QStringLiteral("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
    table.readLine(); // the heading
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).split(' ', Qt::SkipEmptyParts);
        if (fields.size() > 9 && fields[2] == remote)
            inodes << QStringLiteral("socket:[%1]").arg(fields[9]);
    }
    // Those this process holds on the client's side (the server, in this
    // process too, has them the other way round).
    QSet<QString> held;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[256];
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target);
        if (n > 0 && inodes.contains(QString::fromLatin1(target, int(n))))
            held << QString::fromLatin1(target, int(n));
    }
    return held;
}

class Children : public ::testing::Test
{
protected:
    void SetUp() override
    {
        web::http::global_init();
        // Answers once the test opens the gate (10 s at most).
        server_.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            ++held_;
            for (int i = 0; i < 1000 && !open_.load(); ++i)
                std::this_thread::sleep_for(10ms);
            res.set_content("done", "text/plain");
        });
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(dir_.isValid());
    }

    void TearDown() override
    {
        open_ = true;
        apitest::pump_until([this] { return answered_.load() == started_; }, 15000);
    }

    // Transfers that stay in flight until the gate opens.
    void holdTransfers(int count)
    {
        for (int i = 0; i < count; ++i) {
            ++started_;
            web::http::get_url(server_.base_url() + "held", [this](const web::http::result&) { ++answered_; },
                               15000ms);
        }
        ASSERT_TRUE(apitest::pump_until([&] { return held_.load() == count; }, 10000));
    }

    testsupport::LocalHttpServer server_;
    QTemporaryDir dir_;
    std::atomic<bool> open_{false};
    std::atomic<int> held_{0};
    std::atomic<int> answered_{0};
    int started_ = 0;
};

TEST_F(Children, AProgramRunForItsOutputHoldsOnlyItsOwnPipeAndNull)
{
    holdTransfers(3);
    const QSet<QString> connections = connectionsTo(server_.port());
    ASSERT_EQ(connections.size(), 3) << "the transfers' connections are not open";
    // A descriptor of this process that no one marked close-on-exec.
    const int plain = ::open(QFile::encodeName(dir_.filePath("plain")).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(plain, 0);

    std::optional<platform::process::RunResult> result;
    auto run = platform::process::Run::start("/bin/sh", {"-c", "ls -l /proc/$$/fd"},
                                             [&](const platform::process::RunResult& r) { result = r; });
    ASSERT_TRUE(apitest::pump_until([&] { return result.has_value(); }, 10000));
    ::close(plain);
    ASSERT_TRUE(result->started);
    const std::map<int, QString> held = descriptors(QString::fromLocal8Bit(result->output.c_str()));
    ASSERT_EQ(held.size(), 3u) << result->output;
    EXPECT_EQ(held.at(0), "/dev/null");
    EXPECT_TRUE(held.at(1).startsWith("pipe:")) << held.at(1).toStdString();
    EXPECT_EQ(held.at(2), "/dev/null");
}

// Programs the client starts otherwise (the crash dialog, a browser for a
// link) go through the system's or Qt's own starting, which hands on every
// descriptor not marked close-on-exec: the transfers' sockets are marked.
TEST_F(Children, ADetachedProgramGetsNoConnectionOfTheTransfers)
{
    holdTransfers(3);
    const QSet<QString> connections = connectionsTo(server_.port());
    ASSERT_EQ(connections.size(), 3) << "the transfers' connections are not open";
    const int plain = ::open(QFile::encodeName(dir_.filePath("plain")).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(plain, 0);
    const QString listing = dir_.filePath("listing");
    const QString script = dir_.filePath("list.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("ls -l /proc/$$/fd > '%1.part'; mv '%1.part' '%1'\n").arg(listing).toUtf8());
    }
    ASSERT_TRUE(platform::process::start("/bin/sh", script.toStdString()));
    ASSERT_TRUE(apitest::pump_until([&] { return QFile::exists(listing); }, 10000));
    ::close(plain);
    QFile f(listing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::map<int, QString> held = descriptors(QString::fromLocal8Bit(f.readAll()));
    bool plainSeen = false;
    for (const auto& [fd, target] : held) {
        EXPECT_FALSE(connections.contains(target)) << "descriptor " << fd << " is a transfer's connection";
        plainSeen = plainSeen || target == dir_.filePath("plain");
    }
    // This way of starting does hand on what is not marked, so the check
    // above would see a connection that was not.
    EXPECT_TRUE(plainSeen);
}

} // namespace
