// The process-wide manager: one object, loaded from the program's folder,
// torn down at exit without a callback into it.
#include "danmaku_test_support.h"

#include <QFile>

#include <thread>

using danmaku::manager;

namespace {

bool mapped(const char* name)
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

// The window makes the manager while it is built, before its first paint:
// the library, which brings libcurl's tree with it, is loaded by the first
// call into it instead.
TEST(DanmakuInstance, TheLibraryIsLoadedByTheFirstCallNotWithTheManager)
{
    ASSERT_FALSE(mapped("/libbarrage.so"));
    manager* barrage = manager::instance();
    EXPECT_EQ(barrage->current_state(), manager::kConstructed);
    EXPECT_FALSE(mapped("/libbarrage.so"));
    EXPECT_FALSE(mapped("/libcurl"));
    ASSERT_TRUE(barrage->init());
    EXPECT_TRUE(mapped("/libbarrage.so"));
}

TEST(DanmakuInstance, OneManagerLoadedFromTheProgramFolder)
{
    manager* first = manager::instance();
    manager* other = nullptr;
    std::thread t([&] { other = manager::instance(); });
    t.join();
    EXPECT_EQ(first, other);

    ASSERT_TRUE(first->init());
    first->login(danmaku::login_info(-1, "sid", "sid", "", "", "", 0, 0, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->current_state() == manager::kLoggedIn; }, 5000));
    ASSERT_TRUE(first->join_room(101));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->current_room_id() == 101; }, 5000));
    // The manager stays for the process's lifetime; its destructor at exit
    // clears the library's callback.
}
