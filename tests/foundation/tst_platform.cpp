#include "platform/instance.h"
#include "platform/paths.h"
#include "temp_env.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

void spin(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(Instance, OnlyOneHolderAndTheLockLivesInTheRuntimeFolder)
{
    testsupport::TempEnv env;
    platform::instance::InstanceLock first("win-app-test");
    platform::instance::InstanceLock second("win-app-test");
    EXPECT_TRUE(first.acquire());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(QFileInfo::exists(env.runtimeDir() + "/win-app-test.lock"));
}

TEST(Instance, ALaterStartBringsTheFirstWindowBack)
{
    testsupport::TempEnv env;
    int restored = 0;
    platform::instance::RestoreListener listener("win-app-test", [&] { ++restored; });
    ASSERT_TRUE(listener.listening());
    // The second instance asks from outside the first one's event loop.
    std::atomic<bool> sent{false};
    std::thread second([&] { sent = platform::instance::request_restore("win-app-test"); });
    spin([&] { return restored > 0; });
    second.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(restored, 1);
    // The socket is private to the user.
    EXPECT_EQ(QFileInfo(env.runtimeDir() + "/win-app-test.sock").permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFileDevice::Permissions());
}

TEST(Instance, NoListenerNoRestore)
{
    testsupport::TempEnv env;
    EXPECT_FALSE(platform::instance::request_restore("nobody-here"));
}

TEST(MicroClient, GetsTheMessageWhenItListensAndNothingOtherwise)
{
    testsupport::TempEnv env;
    EXPECT_FALSE(platform::instance::notify_micro_client("morvik-micro", 1025, 100));

    QLocalServer micro;
    ASSERT_TRUE(micro.listen(env.runtimeDir() + "/morvik-micro"));
    qint32 received = 0;
    QObject::connect(&micro, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = micro.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, [s, &received] {
            QDataStream in(s);
            in >> received;
        });
    });
    std::atomic<bool> delivered{false};
    std::thread client([&] { delivered = platform::instance::notify_micro_client("morvik-micro", 1025, 1000); });
    spin([&] { return received != 0; });
    client.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(received, 1025);
}

TEST(RuntimeFolder, FallsBackToAPrivateFolderPerUser)
{
    testsupport::TempEnv env;
    env.set("XDG_RUNTIME_DIR", "");
    const std::string dir = platform::paths::runtime_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(QFileInfo(QString::fromStdString(dir)).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
}

} // namespace
