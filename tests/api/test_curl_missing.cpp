// Without libcurl every transfer fails as one without a network does: the
// same failure value, nothing sent, nobody left waiting, no crash. A
// process of its own, as the library is looked for once per process.
#include "api/http/transport.h"
#include "api_support.h"
#include "local_http_server.h"
#include "platform/curl_library.h"
#include "platform/upload.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The exact text every failed transfer must report, as a transfer without a network does.
const std::string kFailure = "网络请求错误";
// A library name that no system has, so loading libcurl fails.
const std::string kMissing = "libmorvik-no-curl.so.4";

std::mutex g_log_mutex;
QStringList g_warnings;

// Keeps warnings only, under the mutex, as Qt may call the handler from threads other than the
// test's.
void keep_warnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtWarningMsg)
        return;
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_warnings << text;
}

TEST(CurlMissing, EveryTransferFailsAsWithoutANetwork)
{
    // Set before the first transfer and the handler before it too, so the single lookup uses the
    // missing name and its warning is caught.
    platform::curl_library::use_name(kMissing);
    qInstallMessageHandler(keep_warnings);

    testsupport::LocalHttpServer server;
    // Counts requests that reach the server; it must stay zero.
    std::atomic<int> hits{0};
    server.server().Get("/echo", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("reached", "text/plain");
    });
    server.server().Post("/echo", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("reached", "text/plain");
    });
    ASSERT_TRUE(server.start());
    const std::string url = server.base_url() + "echo";

    using start_fn = std::function<void(web::http::direct_callback)>;
    struct Case
    {
        const char* name;
        start_fn start;
    };
    // Covers get and post on the default, picture and control lanes, plus the blocking post
    // wrapped to answer through the same callback.
    const Case cases[] = {
        {"get api", [&](web::http::direct_callback cb) { web::http::get(url, "a=1", cb, 3000ms); }},
        {"get picture",
         [&](web::http::direct_callback cb) { web::http::get_url(url, cb, 3000ms, {web::http::lane::picture}); }},
        {"post control",
         [&](web::http::direct_callback cb) { web::http::post(url, "b=2", cb, 3000ms, {web::http::lane::control}); }},
        {"post api", [&](web::http::direct_callback cb) { web::http::post(url, "c=3", cb, 3000ms); }},
        {"post sync", [&](web::http::direct_callback cb) { cb(web::http::post_sync(url, "d=4", 3000ms)); }},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::optional<web::http::result> got;
        // The callback may run on another thread, so got is only touched under the mutex.
        c.start([&](const web::http::result& r) {
            std::lock_guard<std::mutex> lock(mutex);
            got = r;
        });
        ASSERT_TRUE(apitest::pump_until([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return got.has_value();
        })) << c.name;
        // Failed, status 0 and the no-network text.
        EXPECT_EQ(*got, web::http::result(false, 0, kFailure)) << c.name;
    }

    // The GUI-thread layer hands the failure back by id, as for a refused
    // connection.
    std::vector<std::pair<unsigned long long, web::http::result>> replies;
    auto keep = [&](unsigned long long id, const web::http::result& r, void*) { replies.push_back({id, r}); };
    const unsigned long long get_id = web::http::qt::get(url, "e=5", keep, nullptr, 3000ms);
    const unsigned long long post_id = web::http::qt::post(url, "f=6", keep, nullptr, 3000ms);
    // Both replies come back through the event loop, each with the id its call returned.
    ASSERT_TRUE(apitest::pump_until([&] { return replies.size() == 2; }));
    for (const auto& [id, r] : replies) {
        EXPECT_TRUE(id == get_id || id == post_id);
        EXPECT_FALSE(std::get<0>(r));
        EXPECT_EQ(std::get<1>(r), 0);
    }

    // The crash-report upload goes through the same loader.
    platform::upload::Request request;
    request.url = url;
    request.body = "dump";
    request.timeout_ms = 3000;
    platform::upload::Reply reply;
    // The upload reports failure with status 0 instead of sending anything.
    EXPECT_FALSE(platform::upload::post(request, reply));
    EXPECT_EQ(reply.status, 0);

    // Initialising after the failures still leaves the library unloaded and the server unreached.
    web::http::global_init();
    EXPECT_EQ(hits.load(), 0);
    EXPECT_FALSE(platform::curl_library::loaded());
    EXPECT_NE(platform::curl_library::failure().find(kMissing), std::string::npos)
        << platform::curl_library::failure();
    {
        // Said once, with the reason, however many transfers failed.
        std::lock_guard<std::mutex> lock(g_log_mutex);
        // Exactly one warning names the missing library, however many transfers failed before.
        EXPECT_EQ(g_warnings.filter(QString::fromStdString(kMissing)).size(), 1) << g_warnings.join('\n').toStdString();
    }

    // Shutting down with the library never loaded: nothing is called back
    // after it, nothing crashes.
    web::http::shutdown();
    std::atomic<bool> called{false};
    // A transfer after shutdown must never call back within the 300 ms pumped below.
    web::http::get(url, "", [&](const web::http::result&) { called = true; }, 3000ms);
    apitest::pump_for(300);
    EXPECT_FALSE(called.load());
    // Restores Qt's default handler so g_warnings is not written after the test.
    qInstallMessageHandler(nullptr);
}

} // namespace
