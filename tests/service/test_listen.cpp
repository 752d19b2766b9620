// The service owns its port alone: a second one on a busy port fails loudly
// instead of sharing the port and splitting the client's requests.
#include "standin_service.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// A listener on a free loopback port, bound the way the given options say.
struct Listener
{
    int fd = -1;
    int port = 0;
    explicit Listener(bool reusePort)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (reusePort)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd, 4) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

TEST(ServiceListen, BusyPortIsAnErrorWithAClearMessage)
{
    struct Case
    {
        const char* name;
        // Takes a port and returns it, keeping whatever holds it alive in `holder`.
        std::function<int(std::shared_ptr<void>& holder)> occupy;
    };
    const Case cases[] = {
        {"another stand-in service",
         [](std::shared_ptr<void>& holder) {
             auto s = std::make_shared<testsupport::StandinService>();
             holder = s;
             return s->isRunning() ? s->port() : 0;
         }},
        {"a program that shares ports (SO_REUSEPORT)",
         [](std::shared_ptr<void>& holder) {
             auto l = std::make_shared<Listener>(true);
             holder = l;
             return l->port;
         }},
        {"a plain listener",
         [](std::shared_ptr<void>& holder) {
             auto l = std::make_shared<Listener>(false);
             holder = l;
             return l->port;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> holder;
        const int port = c.occupy(holder);
        ASSERT_GT(port, 0);

        QTemporaryDir data;
        QProcess second;
        second.start(testsupport::StandinService::defaultBinary(),
                     {"--port", QString::number(port), "--data-dir", data.path()});
        ASSERT_TRUE(second.waitForStarted(5000));
        const bool ended = second.waitForFinished(10000);
        if (!ended) {
            second.kill();
            second.waitForFinished(3000);
        }
        ASSERT_TRUE(ended) << "the second service kept running on a busy port";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(second.exitCode(), 0);
        const QString err = QString::fromUtf8(second.readAllStandardError());
        EXPECT_TRUE(err.contains("127.0.0.1:" + QString::number(port))) << err.toStdString();
        EXPECT_TRUE(err.contains("already in use")) << err.toStdString();
        EXPECT_FALSE(second.readAllStandardOutput().contains("listening on"));
    }
}

TEST(ServiceListen, FreedPortCanBeTakenAgainAtOnce)
{
    // A service stopped a moment ago leaves its connections in TIME_WAIT; a
    // new one on the same port must still start.
    int port = 0;
    {
        testsupport::StandinService first;
        ASSERT_TRUE(first.isRunning()) << first.errorOutput().toStdString();
        port = first.port();
        EXPECT_EQ(first.control("reset").value("ok", false), true);
    }
    QTemporaryDir data;
    QProcess again;
    again.start(testsupport::StandinService::defaultBinary(),
                {"--port", QString::number(port), "--data-dir", data.path()});
    ASSERT_TRUE(again.waitForStarted(5000));
    bool listening = false;
    while (!listening && again.waitForReadyRead(10000))
        listening = again.readAllStandardOutput().contains("listening on 127.0.0.1:" + QByteArray::number(port));
    EXPECT_TRUE(listening) << again.readAllStandardError().toStdString();
    again.terminate();
    again.waitForFinished(3000);
}

} // namespace

namespace {

TEST(ServiceListen, StopsOnASignalRightAfterItStarted)
{
    // scripts/run and the test helper stop the service with SIGTERM, possibly
    // the moment it has printed its port.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        QTemporaryDir data;
        QProcess service;
        service.start(testsupport::StandinService::defaultBinary(), {"--port", "0", "--data-dir", data.path()});
        ASSERT_TRUE(service.waitForStarted(5000));
        while (!service.canReadLine() && service.waitForReadyRead(10000)) {
        }
        ASSERT_TRUE(service.readLine().startsWith("listening on 127.0.0.1:"));
        service.terminate();
        const bool ended = service.waitForFinished(3000);
        if (!ended) {
            service.kill();
            service.waitForFinished(3000);
        }
        ASSERT_TRUE(ended) << "SIGTERM was lost";
        EXPECT_EQ(service.exitCode(), 0);
    }
}

} // namespace
