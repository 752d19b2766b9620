// The process-wide manager: one object, loaded from the program's folder,
// torn down at exit without a callback into it.
#include "danmaku_test_support.h"

#include <thread>

using danmaku::manager;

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
