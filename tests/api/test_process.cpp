// Process-wide transport behaviour, in a process of its own: the first
// request ids, and the shut-down at exit (which cannot be undone).
#include "api/http/transport.h"
#include "api_support.h"
#include "local_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class Process : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server_.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
        server_.server().Post("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("y", "text/plain"); });
        server_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(2000ms);
            res.set_content("late", "text/plain");
        });
        server_.server().Post("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(2000ms);
            res.set_content("late", "text/plain");
        });
        // Answers once the test opens the gate (5 s at most).
        server_.server().Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 500 && !gate_open_.load(); ++i)
                std::this_thread::sleep_for(10ms);
            res.set_content("gate", "text/plain");
        });
        ASSERT_TRUE(server_.start());
    }
    void TearDown() override { gate_open_ = true; }
    testsupport::LocalHttpServer server_;
    std::atomic<bool> gate_open_{false};
};

} // namespace

// Runs first: nothing else in this process has asked the manager anything.
TEST_F(Process, IdsStartAtZeroAcrossGetAndPost)
{
    std::vector<unsigned long long> seen;
    auto cb = [&](unsigned long long id, const web::http::result&, void*) { seen.push_back(id); };
    const std::string base = server_.base_url();
    EXPECT_EQ(web::http::qt::get_url(base + "x", cb, nullptr, 3000ms), 0u);
    EXPECT_EQ(web::http::qt::post(base + "x", "", cb, nullptr, 3000ms), 1u);
    EXPECT_EQ(web::http::qt::get(base + "x", "a=1", cb, nullptr, 3000ms), 2u);
    ASSERT_TRUE(apitest::pump_until([&] { return seen.size() == 3; }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<unsigned long long>{0, 1, 2}));
}

// The lane's workers are started on demand and only a few ran so far: a
// burst larger than the idle ones starts more, so the last request does not
// wait behind those held at the gate.
TEST_F(Process, ABurstStartsWorkersRatherThanQueueingBehindSlowOnes)
{
    const std::string base = server_.base_url();
    int gated = 0;
    bool fast = false;
    for (int i = 0; i < web::http::kApiTransfers - 1; ++i)
        web::http::qt::get_url(base + "gate", [&](unsigned long long, const web::http::result&, void*) { ++gated; },
                               nullptr, 10000ms);
    web::http::qt::get_url(base + "x", [&](unsigned long long, const web::http::result& r, void*) {
        fast = std::get<2>(r) == "x";
    }, nullptr, 10000ms);
    EXPECT_TRUE(apitest::pump_until([&] { return fast; }, 3000));
    EXPECT_EQ(gated, 0);
    gate_open_ = true;
    ASSERT_TRUE(apitest::pump_until([&] { return gated == web::http::kApiTransfers - 1; }));
}

// Runs last: after shut-down transfers in flight are aborted and call nobody.
TEST_F(Process, ShutdownAbortsTransfersAndSilencesCallbacks)
{
    const std::string base = server_.base_url();
    bool called = false;
    std::atomic<bool> direct_called{false};
    web::http::qt::get_url(base + "slow", [&](unsigned long long, const web::http::result&, void*) { called = true; },
                           nullptr, 10000ms);
    web::http::get_url(base + "slow", [&](const web::http::result&) { direct_called = true; }, 10000ms);
    std::this_thread::sleep_for(200ms);
    web::http::shutdown();
    // A transfer started now is aborted at once rather than waiting 2 s.
    const auto start = std::chrono::steady_clock::now();
    const web::http::result r = web::http::post_sync(base + "slow", "", 10000ms);
    EXPECT_FALSE(std::get<0>(r));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    apitest::pump_for(2500);
    EXPECT_FALSE(called);
    EXPECT_FALSE(direct_called.load());
}
