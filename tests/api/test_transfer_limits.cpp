// What a service that sends too much costs the transport: bodies past a
// transfer's cap fail it (and are logged without the query), the transfers
// run a few at a time over kept connections whatever the number asked
// for, a connection is never used by two workers, and a cancelled GET that still waits is never sent.
#include "api/http/transport.h"
#include "api/limits.h"
#include "api_support.h"
#include "local_http_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using apitest::pump_for;
using apitest::pump_until;

namespace {

// The text that a failed direct-layer or synchronous transfer carries in its result. Manager-layer
// failures carry an empty text instead.
const std::string kFailure = "网络请求错误";
// This is the total number of workers over both lanes. The tests below use it as the bound for
// requests held at the server at once, for extra threads and for distinct connections.
constexpr int kAllTransfers = web::http::kApiTransfers + web::http::kPictureTransfers;

// Warnings of the transport, collected from any thread.
QMutex g_log_mutex;
// Guarded by g_log_mutex, because the handler can run on transport worker threads while the test
// thread reads and clears the list.
QStringList g_log;
// Installed as the Qt message handler. It keeps only warnings, so other message types never reach
// the log checks.
void collect_log(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) {
        QMutexLocker lock(&g_log_mutex);
        g_log << text;
    }
}

// Reads the process's thread count from the Linux proc status file. For example, the line
// "Threads:\t7" gives 7. It returns -1 when the file cannot be opened or has no such line.
int process_threads()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

class TransferLimits : public ::testing::Test
{
protected:
    // Every test gets a fresh local server with the routes below. The gate starts closed, and only
    // open_gate releases handlers waiting on it.
    void SetUp() override
    {
        web::http::global_init();
        auto& s = server_.server();
        // Room for every connection the old one-thread-per-request transport
        // would open, and connections kept for many requests.
        s.new_task_queue = [] { return new httplib::ThreadPool(48); };
        // A high keep-alive count stops the server from closing a kept connection after a few
        // requests. Otherwise the port counts below would grow even when the client reuses its
        // connections.
        s.set_keep_alive_max_count(100000);
        auto sized = [](const httplib::Request& req, httplib::Response& res) {
            // The body is exactly the number of bytes given in "n", with its length announced in
            // the headers. This lets the client refuse it before reading it.
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/octet-stream");
        };
        s.Get("/sized", sized);
        s.Post("/sized", sized);
        // Chunked, so the length is never announced; "n" bytes in all.
        s.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
            const size_t total = std::stoul(req.get_param_value("n"));
            res.set_chunked_content_provider("application/octet-stream",
                                             [total, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                                                 // Each block is at most 64 KiB, and the last block
                                                 // is the remainder. For n = 1048577, the route sends
                                                 // sixteen full blocks and then one of 1 byte.
                                                 const std::string block(std::min<size_t>(65536, total - sent), 'y');
                                                 // A failed write means the client stopped reading,
                                                 // for example once it reached its cap. Returning
                                                 // false ends the response there.
                                                 if (!sink.write(block.data(), block.size()))
                                                     return false;
                                                 sent += block.size();
                                                 if (sent >= total)
                                                     sink.done();
                                                 return true;
                                             });
        });
        // One byte every 50 ms for as long as the peer listens (10 s at most).
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            // n counts the bytes already written. Stopping after 200 gives the 10 s bound, since
            // 200 × 50 ms = 10 s.
            res.set_chunked_content_provider("text/plain", [n = 0](size_t, httplib::DataSink& sink) mutable {
                std::this_thread::sleep_for(50ms);
                if (++n > 200 || !sink.write("z", 1))
                    return false;
                return true;
            });
        });
        s.Get("/hold", [this](const httplib::Request& req, httplib::Response& res) { hold(req, res); });
        s.Post("/hold", [this](const httplib::Request& req, httplib::Response& res) { hold(req, res); });
        // If the server does not start, the test ends here and none of its requests are sent.
        ASSERT_TRUE(server_.start());
        base_ = server_.base_url();
    }

    void TearDown() override
    {
        // The gate opens before the server stops, so any handler still held wakes at once instead
        // of sitting out its 5 s wait.
        open_gate();
        server_.stop();
    }

    // Counts requests at once and the connections they came on; waits for
    // the gate when asked to, or for "ms".
    void hold(const httplib::Request& req, httplib::Response& res)
    {
        // The loop raises max_in_flight_ to this request's count without a lock. On failure,
        // compare_exchange_weak reloads seen, and the loop ends once seen is at least now.
        const int now = ++in_flight_;
        int seen = max_in_flight_.load();
        while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Each distinct client port is a distinct connection. port_of_ ties each target to the
            // connection it arrived on, and targets_ keeps arrival order with the method.
            ports_.insert(req.remote_port);
            port_of_[req.target] = req.remote_port;
            targets_.push_back(req.method + " " + req.target);
            // wait_for releases mutex_ while blocked and gives up after 5 s even if the gate stays
            // closed. A test that never opens it therefore cannot hang the server.
            if (req.has_param("gate"))
                gate_cv_.wait_for(lock, 5s, [this] { return gate_open_; });
        }
        // The sleep runs after the lock is released, so requests asking for "ms" overlap at the
        // server.
        if (req.has_param("ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.get_param_value("ms"))));
        --in_flight_;
        res.set_content("ok " + req.target, "text/plain");
    }

    // Setting the flag under mutex_ means a handler between its predicate check and its wait
    // cannot miss the notification.
    void open_gate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_open_ = true;
        gate_cv_.notify_all();
    }

    // Returns a copy, so the caller can inspect the targets without holding mutex_ while handlers
    // keep appending.
    std::vector<std::string> targets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }

    // Starts a direct-layer GET and polls for its result. The box is shared with the callback, so
    // a result that arrives after the poll gives up still writes to live storage.
    std::optional<web::http::result> direct(const std::string& path, std::chrono::milliseconds timeout,
                                            const web::http::options& opts)
    {
        auto box = std::make_shared<std::pair<std::mutex, std::optional<web::http::result>>>();
        web::http::get_url(base_ + path, [box](const web::http::result& r) {
            std::lock_guard<std::mutex> lock(box->first);
            box->second = r;
        }, timeout, opts);
        // Polls 2000 times at 5 ms, about 10 s in all, then reports no result.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> lock(box->first);
                if (box->second)
                    return box->second;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    testsupport::LocalHttpServer server_;
    std::string base_;
    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};
    std::mutex mutex_;
    std::condition_variable gate_cv_;
    bool gate_open_ = false;
    std::set<int> ports_;
    std::map<std::string, int> port_of_; // by target
    std::vector<std::string> targets_;
};

} // namespace

TEST_F(TransferLimits, BodiesPastTheCapFailTheTransfer)
{
    // 1 << 20 = 1048576. This is the number the log text below must name.
    constexpr size_t cap = 1 << 20;
    const web::http::options small{web::http::lane::api, cap};
    struct Case
    {
        const char* name;
        std::string path;
        std::chrono::milliseconds timeout;
        bool ok;
        bool logged;
    };
    // The cases are: exactly the cap succeeds. One byte over is refused both when the length is
    // announced and when it is found while reading. A 64 MiB stream must be cut off early. The
    // trickle never reaches the cap and ends only by its 400 ms time-out, without a cap warning.
    const std::vector<Case> cases = {
        {"exactly the cap", "sized?n=" + std::to_string(cap), 5000ms, true, false},
        {"one byte more, announced", "sized?n=" + std::to_string(cap + 1) + "&sid=S3CRET", 5000ms, false, true},
        {"one byte more, not announced", "chunked?n=" + std::to_string(cap + 1) + "&sid=S3CRET", 5000ms, false, true},
        {"far more, not announced", "chunked?n=" + std::to_string(size_t(64) << 20), 5000ms, false, true},
        {"a body that never ends ends with the time-out", "trickle", 400ms, false, false},
    };
    // The handler is installed only around this loop and removed again afterwards, so only this
    // loop's warnings are collected.
    qInstallMessageHandler(collect_log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QMutexLocker lock(&g_log_mutex);
            g_log.clear();
        }
        const auto start = std::chrono::steady_clock::now();
        const auto r = direct(c.path, c.timeout, small);
        ASSERT_TRUE(r);
        // The 3 s bound shows that over-cap bodies are stopped as soon as they pass the cap. It
        // also shows the trickle ends at its time-out and does not run its full 10 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_EQ(std::get<0>(*r), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::get<2>(*r).size(), cap);
        } else {
            // A refusal keeps no status even though the server answered 200. The whole result is
            // (false, 0, failure text).
            EXPECT_EQ(*r, web::http::result(false, 0, kFailure));
        }
        QMutexLocker lock(&g_log_mutex);
        const QString log = g_log.join('\n');
        // The warning must state the cap in bytes and name the server's base URL. The next check
        // makes sure the sid query value is left out.
        EXPECT_EQ(log.contains("body over 1048576 bytes"), c.logged) << log.toStdString();
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromStdString(base_))) << log.toStdString();
        }
        EXPECT_FALSE(log.contains("S3CRET"));
    }
    qInstallMessageHandler(nullptr);

    // The manager hands the refusal on as any failure; without a cap of its
    // own a transfer takes the default.
    std::vector<web::http::result> replies;
    // The manager calls back on this thread while pump_until runs its loop, so replies is only
    // touched here.
    auto cb = [&](unsigned long long, const web::http::result& r, void*) { replies.push_back(r); };
    // There are three transfers: one over the small cap, one over the default cap with no options
    // given, and one at exactly the default cap.
    web::http::qt::get_url(base_ + "chunked?n=" + std::to_string(cap + 1), cb, nullptr, 5000ms, small);
    web::http::qt::get_url(base_ + "chunked?n=" + std::to_string(web::http::kDefaultMaxBody + 1), cb, nullptr, 10000ms);
    web::http::qt::get_url(base_ + "chunked?n=" + std::to_string(web::http::kDefaultMaxBody), cb, nullptr, 10000ms);
    ASSERT_TRUE(pump_until([&] { return replies.size() == 3; }, 15000));
    // Manager failures carry an empty text, so both refusals equal (false, 0, "").
    EXPECT_EQ(std::count(replies.begin(), replies.end(), web::http::result(false, 0, "")), 2);
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(),
                            [](const web::http::result& r) {
                                return std::get<0>(r) && std::get<2>(r).size() == web::http::kDefaultMaxBody;
                            }),
              1);
    // The synchronous POST keeps to its cap as well.
    EXPECT_EQ(web::http::post_sync(base_ + "sized?n=100", "", 3000ms, {web::http::lane::api, 99}),
              web::http::result(false, 0, kFailure));
}

// The ini file is rewritten for each case, and the two caps are read back through api_transfer and
// picture_transfer.
TEST(TransferLimitsConfig, CapsComeFromServiceIni)
{
    namespace api = web::korrin::api;
    struct Case
    {
        const char* value; // nullptr: no key
        size_t expected_api;
        size_t expected_picture;
    };
    // Missing, zero, negative and non-numeric values fall back to each lane's default. Surrounding
    // spaces are ignored, and a value above kMaxBodyLimit is lowered to it.
    const std::vector<Case> cases = {
        {nullptr, api::kDefaultMaxApiBody, api::kDefaultMaxPictureBody},
        {"4096", 4096, 4096},
        {" 70000 ", 70000, 70000},
        {"0", api::kDefaultMaxApiBody, api::kDefaultMaxPictureBody},
        {"-5", api::kDefaultMaxApiBody, api::kDefaultMaxPictureBody},
        {"lots", api::kDefaultMaxApiBody, api::kDefaultMaxPictureBody},
        {"99999999999999", web::http::kMaxBodyLimit, web::http::kMaxBodyLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        std::map<std::string, std::string> ini;
        if (c.value) {
            ini[api::kMaxApiBodyKey] = c.value;
            ini[api::kMaxPictureBodyKey] = c.value;
        }
        apitest::write_service_ini(ini);
        EXPECT_EQ(api::api_transfer().max_body, c.expected_api);
        EXPECT_EQ(api::picture_transfer().max_body, c.expected_picture);
    }
    EXPECT_LT(api::kDefaultMaxApiBody, api::kDefaultMaxPictureBody);
    EXPECT_TRUE(api::api_transfer().queue == web::http::lane::api);
    EXPECT_TRUE(api::picture_transfer().queue == web::http::lane::picture);
    // Leaves an empty service ini, so later tests read the default caps.
    apitest::write_service_ini({});
}

TEST_F(TransferLimits, ManyRequestsRunAFewAtATimeOverKeptConnections)
{
    // One answered request first: the server's own pool is complete by then.
    ASSERT_TRUE(direct("sized?n=1", 3000ms, {}));
    // This baseline is taken after the server's pool exists, so any growth below comes from
    // transport workers.
    const int before = process_threads();
    ASSERT_GT(before, 0);
    // 90 picture GETs plus 30 POSTs make 120 transfers, far more than the workers of both lanes.
    constexpr int pictures = 90;
    constexpr int requests = 30;
    int answered = 0;
    std::set<unsigned long long> ids;
    auto cb = [&](unsigned long long id, const web::http::result& r, void*) {
        EXPECT_EQ(std::get<1>(r), 200);
        EXPECT_EQ(std::get<2>(r).rfind("ok /hold", 0), 0u);
        // Each id must be answered exactly once. erase returns 1 only on its first call for an id.
        EXPECT_TRUE(ids.erase(id));
        ++answered;
    };
    for (int i = 0; i < pictures; ++i)
        ids.insert(web::http::qt::get_url(base_ + "hold?ms=20&p=" + std::to_string(i), cb, nullptr, 10000ms,
                                          {web::http::lane::picture, web::http::kDefaultMaxBody}));
    for (int i = 0; i < requests; ++i)
        ids.insert(web::http::qt::post(base_ + "hold?ms=20", "r=" + std::to_string(i), cb, nullptr, 10000ms));
    int peak_threads = before;
    // process_threads is sampled on every pump, so peak_threads approximates the highest thread
    // count reached.
    ASSERT_TRUE(pump_until([&] {
        peak_threads = std::max(peak_threads, process_threads());
        return answered == pictures + requests;
    }, 20000));
    EXPECT_TRUE(ids.empty());
    // At least 2 shows that the transfers did overlap. At most kAllTransfers shows the lanes'
    // limits held at the server.
    EXPECT_LE(max_in_flight_.load(), kAllTransfers);
    EXPECT_GE(max_in_flight_.load(), 2);
    // Workers are kept for later requests, never more than the lanes hold.
    EXPECT_LE(peak_threads - before, kAllTransfers);
    // Connections are reused across transfers.
    std::lock_guard<std::mutex> lock(mutex_);
    // 120 transfers arriving on at most kAllTransfers client ports means each connection carried
    // several transfers.
    EXPECT_LE(static_cast<int>(ports_.size()), kAllTransfers);
}

TEST_F(TransferLimits, AConnectionStaysWithTheWorkerThatOpenedIt)
{
    // curl cannot hand a connection from one thread to another safely: one
    // worker could then write into a connection another has just freed.
    // Rounds of transfers on every worker of a lane at once, each noting
    // the thread it ran on; the server notes the connection it came on.
    // Shared with the callbacks: a failed wait below leaves none dangling.
    struct seen
    {
        // This mutex guards every field below. The callbacks run on worker threads while the test
        // thread waits on done_cv.
        std::mutex mutex;
        std::condition_variable done_cv;
        std::map<std::string, std::thread::id> thread_of; // by target
        std::vector<std::string> failed;
        int done = 0;
    };
    auto state = std::make_shared<seen>();
    constexpr int rounds = 12;
    // Each lane is paired with its worker count, so every round fills all of that lane's workers
    // at once.
    const struct
    {
        web::http::lane lane;
        int workers;
    } lanes[] = {{web::http::lane::api, web::http::kApiTransfers},
                 {web::http::lane::picture, web::http::kPictureTransfers}};
    // sent is a running total across lanes and rounds, which is why the wait compares done against
    // it and not against one round's count.
    int sent = 0;
    for (const auto& l : lanes) {
        for (int round = 0; round < rounds; ++round) {
            sent += l.workers;
            for (int k = 0; k < l.workers; ++k) {
                // Each target is unique per lane, round and worker, so its entries in thread_of
                // and port_of_ never collide.
                const std::string target = "/hold?ms=5&lane=" + std::to_string(int(l.lane)) + "&r=" +
                                           std::to_string(round) + "-" + std::to_string(k);
                web::http::get_url(
                    base_ + target.substr(1),
                    [state, target](const web::http::result& r) {
                        std::lock_guard<std::mutex> lock(state->mutex);
                        if (std::get<1>(r) != 200)
                            state->failed.push_back(target);
                        // A direct callback runs on the worker thread that made the transfer. This
                        // records which worker carried the target.
                        state->thread_of[target] = std::this_thread::get_id();
                        ++state->done;
                        state->done_cv.notify_all();
                    },
                    10000ms, {l.lane, web::http::kDefaultMaxBody});
            }
            // Each round is finished before the next one starts, so every round fills the lane's
            // workers together.
            std::unique_lock<std::mutex> lock(state->mutex);
            ASSERT_TRUE(state->done_cv.wait_for(lock, 10s, [&] { return state->done >= sent; }));
        }
    }
    std::lock_guard<std::mutex> seen_lock(state->mutex);
    EXPECT_TRUE(state->failed.empty()) << state->failed.front();
    std::map<int, std::set<std::thread::id>> threads_on; // by port
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [target, thread] : state->thread_of) {
            // Every target must have reached the server and had its port recorded by hold.
            ASSERT_EQ(port_of_.count(target), 1u) << target;
            threads_on[port_of_.at(target)].insert(thread);
        }
    }
    int reused = 0;
    for (const auto& [port, threads] : threads_on) {
        EXPECT_EQ(threads.size(), 1u) << "connection from port " << port << " used by " << threads.size()
                                      << " workers";
        // Counts the connections that only one worker ever used.
        reused += threads.size() == 1;
    }
    // Kept connections still carry many transfers each.
    EXPECT_LE(static_cast<int>(threads_on.size()), kAllTransfers);
    EXPECT_GT(reused, 0);
}

TEST_F(TransferLimits, PicturesNeverHoldUpARequest)
{
    const web::http::options picture{web::http::lane::picture, web::http::kDefaultMaxBody};
    int pictures = 0;
    // Three times as many gated GETs as picture workers. Only kPictureTransfers of them can reach
    // the server, and the rest wait in the queue.
    for (int i = 0; i < 3 * web::http::kPictureTransfers; ++i)
        web::http::qt::get_url(base_ + "hold?gate=1&p=" + std::to_string(i),
                               [&](unsigned long long, const web::http::result&, void*) { ++pictures; }, nullptr,
                               10000ms, picture);
    // Every picture transfer is held at the server before the clock starts.
    ASSERT_TRUE(pump_until([&] { return in_flight_.load() == web::http::kPictureTransfers; }));
    bool answered = false;
    const auto start = std::chrono::steady_clock::now();
    // This POST takes the default options, which put it on the api lane. It must not wait behind
    // the queued pictures.
    web::http::qt::post(base_ + "hold", "id=101&direction=4",
                        [&](unsigned long long, const web::http::result& r, void*) {
                            answered = std::get<1>(r) == 200;
                        },
                        nullptr, 10000ms);
    // A request queued behind the pictures is not answered before the gate
    // opens (below); a loopback POST takes milliseconds, even when loaded.
    ASSERT_TRUE(pump_until([&] { return answered; }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // No picture has answered yet, since every held handler is still waiting at the closed gate.
    EXPECT_EQ(pictures, 0);
    open_gate();
    // Opening the gate lets the held pictures finish and the queued ones run after them.
    ASSERT_TRUE(pump_until([&] { return pictures == 3 * web::http::kPictureTransfers; }, 10000));
}

TEST_F(TransferLimits, CancelledGetsThatStillWaitAreNeverSent)
{
    const web::http::options picture{web::http::lane::picture, web::http::kDefaultMaxBody};
    std::vector<unsigned long long> called;
    auto cb = [&](unsigned long long id, const web::http::result& r, void*) {
        EXPECT_EQ(std::get<1>(r), 200);
        called.push_back(id);
    };
    // Every picture worker waits at the gate...
    std::vector<unsigned long long> running;
    // One gated GET per picture worker. The ids are kept so the first one can be cancelled while
    // it is running.
    for (int i = 0; i < web::http::kPictureTransfers; ++i)
        running.push_back(web::http::qt::get_url(base_ + "hold?gate=1&run=" + std::to_string(i), cb, nullptr, 10000ms,
                                                 picture));
    ASSERT_TRUE(pump_until([&] { return in_flight_.load() == web::http::kPictureTransfers; }));
    // ...so these wait in the queue.
    std::vector<unsigned long long> kept, dropped;
    for (int i = 0; i < 10; ++i) {
        // Even i go to kept and odd i to dropped, so i = 1, 3, 5, 7 and 9 are cancelled while they
        // are still queued.
        const auto id = web::http::qt::get_url(base_ + "hold?wait=" + std::to_string(i), cb, nullptr, 10000ms, picture);
        (i % 2 ? dropped : kept).push_back(id);
    }
    // This POST also waits in the picture queue.
    const auto posted = web::http::qt::post(base_ + "hold?posted=1", "x=1", cb, nullptr, 10000ms, picture);
    for (auto id : dropped)
        web::http::qt::cancel(id);
    web::http::qt::cancel(posted);  // a POST is still sent, its reply dropped
    web::http::qt::cancel(running[0]); // already running: runs to its end, reply dropped
    open_gate();
    // With the first running transfer cancelled, the count is kPictureTransfers − 1 running GETs
    // plus 5 kept GETs.
    const size_t expected = running.size() - 1 + kept.size();
    ASSERT_TRUE(pump_until([&] { return called.size() == expected; }, 10000));
    // An extra 300 ms gives any cancelled reply time to arrive, so the comparison below would
    // catch it.
    pump_for(300);
    std::vector<unsigned long long> expected_ids(running.begin() + 1, running.end());
    expected_ids.insert(expected_ids.end(), kept.begin(), kept.end());
    std::sort(called.begin(), called.end());
    std::sort(expected_ids.begin(), expected_ids.end());
    EXPECT_EQ(called, expected_ids);
    const std::vector<std::string> seen = targets();
    auto saw = [&](const std::string& target) { return std::count(seen.begin(), seen.end(), target); };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(saw("GET /hold?wait=" + std::to_string(i)), i % 2 ? 0 : 1) << i;
    EXPECT_EQ(saw("POST /hold?posted=1"), 1);
    EXPECT_EQ(saw("GET /hold?gate=1&run=0"), 1);
    // After every transfer has finished or been cancelled, the manager holds no pending entries.
    EXPECT_EQ(web::http::qt::detail::manager::instance()->pending(), 0u);
}
