// Opening an address on Linux: the desktop's opener (xdg-open, found on the
// search path) is given the address. A stand-in opener records what it got.
#include "platform/links.h"
#include "temp_env.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(Links, DesktopOpenerGetsTheAddress)
{
    testsupport::TempEnv env;
    ASSERT_TRUE(env.isValid());
    const QString bin = env.root() + "/bin";
    const QString record = env.root() + "/opened";
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile opener(bin + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + ".part' && mv '" +
                 QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    opener.close();
    ASSERT_TRUE(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    env.set("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");

    const std::string address = "https://banner.example/p%C3%A9ge?q=a%26b&r=1#top";
    EXPECT_TRUE(platform::links::open(address));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }, 10000)) << "the opener never ran";
    QFile got(record);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll().toStdString(), address + "\n");
}

} // namespace
