// libcurl is not mapped when the program starts: the first transfers load
// it on their own worker thread, once, however many start together. A
// process of its own, so that nothing loaded it before.
#include "api/http/transport.h"
#include "api_support.h"
#include "local_http_server.h"
#include "platform/curl_library.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool curl_mapped()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

TEST(CurlOnFirstUse, TheFirstTransfersLoadItOnTheirWorkersOnce)
{
    // Nothing the client is made of links it.
    ASSERT_FALSE(curl_mapped());
    ASSERT_FALSE(platform::curl_library::loaded());

    testsupport::LocalHttpServer server;
    server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("get " + req.target, "text/plain");
    });
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("post " + req.body, "text/plain");
    });
    ASSERT_TRUE(server.start());
    const std::string base = server.base_url();

    struct Case
    {
        web::http::lane lane;
        bool post;
        std::string expected;
        std::optional<web::http::result> result;
        std::thread::id thread;
    };
    std::vector<Case> cases = {
        {web::http::lane::api, false, "get /echo?n=0", {}, {}},
        {web::http::lane::picture, false, "get /echo?n=1", {}, {}},
        {web::http::lane::control, true, "post n=2", {}, {}},
        {web::http::lane::api, true, "post n=3", {}, {}},
        {web::http::lane::picture, false, "get /echo?n=4", {}, {}},
        {web::http::lane::api, false, "get /echo?n=5", {}, {}},
    };
    std::mutex mutex;
    // All started before any can have finished: they race for the load.
    for (size_t i = 0; i < cases.size(); ++i) {
        auto done = [&, i](const web::http::result& r) {
            std::lock_guard<std::mutex> lock(mutex);
            cases[i].result = r;
            cases[i].thread = std::this_thread::get_id();
        };
        const std::string n = "n=" + std::to_string(i);
        if (cases[i].post)
            web::http::post(base + "echo", n, done, 5000ms, {cases[i].lane});
        else
            web::http::get(base + "echo", n, done, 5000ms, {cases[i].lane});
    }
    // And the GUI-thread layer, whose reply comes back through the event loop.
    std::optional<web::http::result> handed_back;
    web::http::qt::get(base + "echo", "n=gui", [&](unsigned long long, const web::http::result& r, void*) {
        handed_back = r;
    }, nullptr, 5000ms);

    ASSERT_TRUE(apitest::pump_until([&] {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Case& c : cases)
            if (!c.result)
                return false;
        return handed_back.has_value();
    }, 20000));

    std::set<std::thread::id> workers;
    for (const Case& c : cases) {
        EXPECT_EQ(*c.result, web::http::result(true, 200, c.expected));
        EXPECT_NE(c.thread, std::this_thread::get_id());
        workers.insert(c.thread);
    }
    EXPECT_EQ(*handed_back, web::http::result(true, 200, "get /echo?n=gui"));
    EXPECT_TRUE(curl_mapped());
    ASSERT_TRUE(platform::curl_library::loaded());
    // Loaded by a transfer's worker, never by the thread that asked.
    EXPECT_NE(platform::curl_library::loaded_on(), std::this_thread::get_id());
    EXPECT_NE(platform::curl_library::loaded_on(), std::thread::id());

    // Later transfers, and a synchronous one on a thread of the caller's,
    // use the same library.
    std::optional<web::http::result> later;
    std::thread caller([&] { later = web::http::post_sync(base + "echo", "sync", 5000ms); });
    caller.join();
    EXPECT_EQ(*later, web::http::result(true, 200, "post sync"));
}

} // namespace
