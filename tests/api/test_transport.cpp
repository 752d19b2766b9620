// The byte transport against small loopback peers: query joining, statuses,
// time-outs, empty bodies, cancel, the GUI-thread hand-back, protocols.
#include "api/http/transport.h"
#include "api_support.h"
#include "local_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using apitest::pump_for;
using apitest::pump_until;

namespace {

// The text a failed direct-layer or synchronous transfer carries.
const std::string kFailure = "网络请求错误";

class Transport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        web::http::global_init();
        auto& s = server_.server();
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("target=" + req.target, "text/plain");
        });
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The reply echoes the Content-Length header and the raw body, so tests can check that
            // the body was sent unchanged and with its exact length.
            res.set_content("len=" + req.get_header_value("Content-Length") + ";body=" + req.body, "text/plain");
        });
        s.Get("/fail500", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("server broke", "text/plain");
        });
        // Status 200 with no body at all.
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        // Sleeps 1200 ms, longer than the 300 ms time-outs used below. Only a time-out that is
        // applied ends the transfer early.
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1200ms);
            res.set_content("late", "text/plain");
        });
        s.Post("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1200ms);
            res.set_content("late", "text/plain");
        });
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // 12 << 20 = 12582912 bytes.
            res.set_content(std::string(12 << 20, 'x'), "application/octet-stream");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo?moved=1"); });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        ASSERT_TRUE(server_.start());
        base_ = server_.base_url();
    }

    // Records the method and target of each echo request. hits counts them.
    void record(const httplib::Request& req)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(req.method + " " + req.target);
    }
    size_t hits()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_.size();
    }

    // Runs a direct-layer request and waits for its result.
    template <class Start>
    std::optional<web::http::result> direct(Start start, std::chrono::milliseconds wait = 5000ms)
    {
        // The box is shared with the callback, so a result arriving after the wait has ended still
        // writes to live storage.
        auto box = std::make_shared<std::pair<std::mutex, std::optional<web::http::result>>>();
        start([box](const web::http::result& r) {
            std::lock_guard<std::mutex> lock(box->first);
            box->second = r;
        });
        const auto until = std::chrono::steady_clock::now() + wait;
        // Polls every 5 ms until the result arrives or the wait runs out. Running out yields no
        // result.
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(box->first);
                if (box->second)
                    return box->second;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    struct Reply
    {
        unsigned long long id = 0;
        web::http::result result;
        void* context = nullptr;
        // True when the callback ran on the application's main thread.
        bool on_gui = false;
    };

    // Appends without a lock, because manager callbacks are delivered on the GUI thread while
    // pump_until runs the loop.
    web::http::qt::callback collect(std::vector<Reply>* out)
    {
        return [out](unsigned long long id, const web::http::result& r, void* context) {
            out->push_back({id, r, context, QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
    }

    std::string base_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    // Last, so it is stopped first: its handlers use the members above.
    testsupport::LocalHttpServer server_;
};

} // namespace

TEST_F(Transport, GetJoinsTheQuery)
{
    // An empty query leaves the URL unchanged. Otherwise the query is joined with "?", or with "&"
    // when the URL already has a query.
    EXPECT_EQ(web::http::effective_url("http://h/p", ""), "http://h/p");
    EXPECT_EQ(web::http::effective_url("http://h/p", "page=2"), "http://h/p?page=2");
    EXPECT_EQ(web::http::effective_url("http://h/p?a=1", "page=2"), "http://h/p?a=1&page=2");

    struct Case { std::string url, query, target; };
    const std::vector<Case> cases = {
        {base_ + "echo", "", "/echo"},
        {base_ + "echo", "page=2", "/echo?page=2"},
        {base_ + "echo?a=1", "page=3", "/echo?a=1&page=3"},
    };
    for (const Case& c : cases) {
        auto r = direct([&](web::http::direct_callback cb) { web::http::get(c.url, c.query, cb, 3000ms); });
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, web::http::result(true, 200, "target=" + c.target));
    }
}

TEST_F(Transport, DirectLayerResults)
{
    // Any status is a finished transfer.
    auto r = direct([&](auto cb) { web::http::get_url(base_ + "fail500", cb, 3000ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, web::http::result(true, 500, "server broke"));
    // A path with no route still finishes as a transfer, with the server's 404.
    r = direct([&](auto cb) { web::http::get_url(base_ + "nothing-here", cb, 3000ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<1>(*r), 404);
    // Failures carry the failure text: refused connection, empty URL, time-out.
    testsupport::LocalHttpServer closed;
    ASSERT_TRUE(closed.start());
    const std::string dead = closed.base_url();
    closed.stop();
    r = direct([&](auto cb) { web::http::get_url(dead + "x", cb, 3000ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, web::http::result(false, 0, kFailure));
    // An empty URL fails with the same failure result.
    r = direct([&](auto cb) { web::http::post("", "a=1", cb, 3000ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, web::http::result(false, 0, kFailure));
    const auto start = std::chrono::steady_clock::now();
    r = direct([&](auto cb) { web::http::get_url(base_ + "slow", cb, 300ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, web::http::result(false, 0, kFailure));
    // Ends at the 300 ms time-out; a time-out not applied waits the 1200 ms the server takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1100ms);
    // size() counts the literal's bytes, which pins the exact failure text.
    EXPECT_EQ(kFailure.size(), 18u);
}

TEST_F(Transport, DirectCallbackRunsOnTheWorkerThread)
{
    // Atomic because the callback writes it on a worker thread and the test thread reads it
    // afterwards.
    std::atomic<bool> on_main{true};
    auto r = direct([&](auto cb) {
        web::http::get_url(base_ + "echo", [cb, &on_main](const web::http::result& res) {
            on_main = QThread::currentThread() == QCoreApplication::instance()->thread();
            cb(res);
        }, 3000ms);
    });
    ASSERT_TRUE(r);
    EXPECT_FALSE(on_main.load());
}

TEST_F(Transport, EmptyDirectCallbackMakesNoTransfer)
{
    web::http::get_url(base_ + "echo", nullptr, 3000ms);
    web::http::post(base_ + "echo", "x=1", nullptr, 3000ms);
    // 300 ms gives time for any request that was started to reach the server.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hits(), 0u);
}

TEST_F(Transport, PostSendsTheBodyAsItIs)
{
    // An empty body is still sent, with a Content-Length of 0.
    auto r = direct([&](auto cb) { web::http::post(base_ + "echo", "", cb, 3000ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, web::http::result(true, 200, "len=0;body="));
    r = direct([&](auto cb) { web::http::post(base_ + "echo", "id=101&ot=5", cb, 3000ms); });
    ASSERT_TRUE(r);
    // "id=101&ot=5" is 11 bytes, as echoed in the length.
    EXPECT_EQ(*r, web::http::result(true, 200, "len=11;body=id=101&ot=5"));
    // post_sync blocks and returns the same result shape as the callback layer.
    EXPECT_EQ(web::http::post_sync(base_ + "echo", "a=b", 3000ms), web::http::result(true, 200, "len=3;body=a=b"));
    EXPECT_EQ(web::http::post_sync(base_ + "slow", "", 300ms), web::http::result(false, 0, kFailure));
}

TEST_F(Transport, ManagerHandsBackOnTheGuiThread)
{
    std::vector<Reply> replies;
    int context_value = 0;
    const auto a = web::http::qt::get(base_ + "echo", "q=1", collect(&replies), &context_value, 3000ms);
    const auto b = web::http::qt::post(base_ + "echo", "k=v", collect(&replies), nullptr, 3000ms);
    const auto c = web::http::qt::get_url(base_ + "fail500", collect(&replies), nullptr, 3000ms);
    const auto d = web::http::qt::get_url(base_ + "empty", collect(&replies), nullptr, 3000ms);
    // Ids are handed out consecutively in call order, across GET, POST and get_url.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(d, a + 3);
    ASSERT_TRUE(pump_until([&] { return replies.size() == 4; }));
    for (const Reply& r : replies)
        EXPECT_TRUE(r.on_gui);
    // Returns a copy of the reply with the given id. A missing id records a failure and yields an
    // empty Reply.
    auto find = [&](unsigned long long id) {
        for (const Reply& r : replies)
            if (r.id == id)
                return r;
        ADD_FAILURE() << "no reply for " << id;
        return Reply();
    };
    EXPECT_EQ(find(a).result, web::http::result(true, 200, "target=/echo?q=1"));
    // The context pointer comes back unchanged, and only with its own request.
    EXPECT_EQ(find(a).context, &context_value);
    EXPECT_EQ(find(b).result, web::http::result(true, 200, "len=3;body=k=v"));
    EXPECT_EQ(find(c).result, web::http::result(true, 500, "server broke"));
    // A body-less 200 is a success with an empty text.
    EXPECT_EQ(find(d).result, web::http::result(true, 200, ""));
    // After every reply has been delivered, the manager holds no pending entries.
    EXPECT_EQ(web::http::qt::detail::manager::instance()->pending(), 0u);
}

TEST_F(Transport, ManagerFailuresCarryNoText)
{
    std::vector<Reply> replies;
    const auto start = std::chrono::steady_clock::now();
    web::http::qt::get_url(base_ + "slow", collect(&replies), nullptr, 300ms);
    web::http::qt::post(base_ + "slow", "", collect(&replies), nullptr, 300ms);
    ASSERT_TRUE(pump_until([&] { return replies.size() == 2; }));
    // Both end at the 300 ms time-out; a time-out not applied waits the 1200 ms the server takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1100ms);
    for (const Reply& r : replies)
        EXPECT_EQ(r.result, web::http::result(false, 0, ""));
}

TEST_F(Transport, CancelledRepliesCallNobody)
{
    std::vector<Reply> replies;
    // Both are queued before any pumping, and replies are only delivered while the loop runs. So
    // a's reply is dropped even if its transfer already finished.
    const auto a = web::http::qt::get_url(base_ + "echo", collect(&replies), nullptr, 3000ms);
    const auto b = web::http::qt::get_url(base_ + "echo", collect(&replies), nullptr, 3000ms);
    web::http::qt::cancel(a);
    web::http::qt::cancel(a);      // twice
    web::http::qt::cancel(b + 1000); // unknown
    ASSERT_TRUE(pump_until([&] { return replies.size() == 1; }));
    // Pumping on shows that a's reply does not arrive late.
    pump_for(300);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, b);
    // Whether the cancelled GET was still queued (and so never sent) is a
    // race here; the transfer-queue tests cover both ways.
    const size_t before = hits();
    EXPECT_GE(before, 1u);
    // A callback cancelling its own id, and an empty callback, are harmless.
    bool called = false;
    web::http::qt::get_url(base_ + "echo", [&](unsigned long long id, const web::http::result&, void*) {
        called = true;
        // Cancelling its own id from inside its callback must have no effect on delivery or on the
        // pending count.
        web::http::qt::cancel(id);
    }, nullptr, 3000ms);
    // Unlike the direct layer, a manager GET with an empty callback is still sent. That is why
    // hits must reach before + 2.
    web::http::qt::get_url(base_ + "echo", nullptr, nullptr, 3000ms);
    ASSERT_TRUE(pump_until([&] { return called && hits() == before + 2; }));
    pump_for(100);
    EXPECT_EQ(web::http::qt::detail::manager::instance()->pending(), 0u);
}

TEST_F(Transport, RedirectsOnlyToWebProtocols)
{
    auto r = direct([&](auto cb) { web::http::get_url(base_ + "moved", cb, 3000ms); });
    ASSERT_TRUE(r);
    // An HTTP redirect on the same server is followed, and the result is the final page.
    EXPECT_EQ(*r, web::http::result(true, 200, "target=/echo?moved=1"));
    // Neither a file URL nor a redirect to one is read.
    r = direct([&](auto cb) { web::http::get_url(base_ + "to-file", cb, 3000ms); });
    ASSERT_TRUE(r);
    // Only the ok flag is checked for the redirect to a file URL.
    EXPECT_FALSE(std::get<0>(*r));
    r = direct([&](auto cb) { web::http::get_url("file:///etc/hostname", cb, 3000ms); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, web::http::result(false, 0, kFailure));
    // The synchronous POST refuses a file URL in the same way.
    EXPECT_EQ(web::http::post_sync("file:///etc/hostname", "", 3000ms), web::http::result(false, 0, kFailure));
}

TEST_F(Transport, HugeBodiesArriveWhole)
{
    std::vector<Reply> replies;
    // Uses default options, so the 12582912-byte body falls under the default cap.
    web::http::qt::get_url(base_ + "huge", collect(&replies), nullptr, 10000ms);
    ASSERT_TRUE(pump_until([&] { return replies.size() == 1; }, 15000));
    EXPECT_TRUE(std::get<0>(replies[0].result));
    EXPECT_EQ(std::get<2>(replies[0].result).size(), size_t(12) << 20);
}
