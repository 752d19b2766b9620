#pragma once
// One curl transfer per request, run by a small set of worker threads, each
// keeping its own connections. The direct layer calls back on the worker
// thread; the manager layer (web::http::qt) hands results back to the GUI
// thread by request id.
#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace web::http {

using result = std::tuple<bool, int, std::string>;
using direct_callback = std::function<void(const result&)>;

// Transfers wait in a small queue per kind and run a few at a time on
// long-lived workers; pictures have a queue of their own, so a room with
// thousands of pictures never holds up a game request. The steering of a
// game runs on one worker, so the service gets it in the order it was made
// (a hold's stop never overtakes its start).
enum class lane { api, picture, control };
inline constexpr int kApiTransfers = 4;     // at once in the api lane
inline constexpr int kPictureTransfers = 6; // at once in the picture lane
inline constexpr int kControlTransfers = 1; // one after another, in order

// A body longer than a transfer's cap fails the transfer (logged). Caps are
// kept below 1 GiB, as bodies are handed on as QByteArray.
inline constexpr std::size_t kDefaultMaxBody = std::size_t(16) << 20;
inline constexpr std::size_t kMaxBodyLimit = std::size_t(1) << 30;

struct options
{
    options(lane q = lane::api, std::size_t max = kDefaultMaxBody) : queue(q), max_body(max) {}

    lane queue = lane::api;
    std::size_t max_body = kDefaultMaxBody;
    // Set by the caller: a request still waiting in its queue is not sent
    // (a POST only when given this flag; cancel() sets it).
    std::shared_ptr<std::atomic<bool>> skip;
    // Runs on the transfer's thread with the result before it is handed on
    // (to look at a reply early, while the GUI thread is busy).
    std::function<void(const result&)> on_worker;
};

// The body of every failed direct-layer result.
extern const char* const kFailureText; // "网络请求错误"

// Loads libcurl now instead of with the first transfer (which does it on
// its own worker thread); for tools that time their transfers.
void global_init();
// At exit: transfers still running are aborted and call nobody back.
void shutdown();

void get(const std::string& url, const std::string& query, direct_callback callback,
         std::chrono::milliseconds timeout, const options& opts = {});
void get_url(const std::string& url, direct_callback callback, std::chrono::milliseconds timeout,
             const options& opts = {});
void post(const std::string& url, const std::string& body, direct_callback callback,
          std::chrono::milliseconds timeout, const options& opts = {});
result post_sync(const std::string& url, const std::string& body, std::chrono::milliseconds timeout,
                 const options& opts = {});

// The URL a GET with this query asks for.
std::string effective_url(const std::string& url, const std::string& query);

namespace qt {

using callback = std::function<void(unsigned long long id, const result&, void* context)>;

unsigned long long get(const std::string& url, const std::string& query, callback cb, void* context,
                       std::chrono::milliseconds timeout, const options& opts = {});
unsigned long long get_url(const std::string& url, callback cb, void* context, std::chrono::milliseconds timeout,
                           const options& opts = {});
unsigned long long post(const std::string& url, const std::string& body, callback cb, void* context,
                        std::chrono::milliseconds timeout, const options& opts = {});
// The reply of a cancelled id is dropped; a cancelled GET still waiting in
// its queue is not sent at all, nor is a POST made with options::skip.
void cancel(unsigned long long id);
// For a layer that runs its own requests on the direct layer but shares
// the manager's ids: a new id whose cancel() sets `cancelled`. Release it
// once the request has been handed back.
unsigned long long track(std::shared_ptr<std::atomic<bool>> cancelled);
void release(unsigned long long id);

namespace detail {

class manager : public QObject
{
    Q_OBJECT
public:
    // Lives to the end of the process: worker threads may still emit into it.
    static manager* instance();

    unsigned long long get(const std::string& url, const std::string& query, callback cb, void* context,
                           std::chrono::milliseconds timeout, const options& opts = {});
    unsigned long long get_url(const std::string& url, callback cb, void* context,
                               std::chrono::milliseconds timeout, const options& opts = {});
    unsigned long long post(const std::string& url, const std::string& body, callback cb, void* context,
                            std::chrono::milliseconds timeout, const options& opts = {});
    void cancel(unsigned long long id);
    size_t pending() const { return table_.size(); }
    unsigned long long track(std::shared_ptr<std::atomic<bool>> cancelled);
    void release(unsigned long long id) { skips_.erase(id); }

signals:
    void signal_response(qulonglong id, bool succeeded, int code, QByteArray bytes, void* context);

private:
    manager();
    void dispatch(qulonglong id, bool succeeded, int code, const QByteArray& bytes, void* context);

    std::atomic<unsigned long long> counter_{0};
    std::map<unsigned long long, callback> table_;
    // Set on cancel, so a GET still queued is skipped.
    std::map<unsigned long long, std::shared_ptr<std::atomic<bool>>> skips_;
};

} // namespace detail
} // namespace qt
} // namespace web::http
