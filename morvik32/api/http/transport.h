#pragma once
// One curl transfer per request, each on a thread of its own. The direct
// layer calls back on the worker thread; the manager layer (web::http::qt)
// hands results back to the GUI thread by request id.
#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace web::http {

using result = std::tuple<bool, int, std::string>;
using direct_callback = std::function<void(const result&)>;

// The body of every failed direct-layer result.
extern const char* const kFailureText; // "网络请求错误"

// Once per process, before any transfer.
void global_init();
// At exit: transfers still running are aborted and call nobody back.
void shutdown();

void get(const std::string& url, const std::string& query, direct_callback callback,
         std::chrono::milliseconds timeout);
void get_url(const std::string& url, direct_callback callback, std::chrono::milliseconds timeout);
void post(const std::string& url, const std::string& body, direct_callback callback,
          std::chrono::milliseconds timeout);
result post_sync(const std::string& url, const std::string& body, std::chrono::milliseconds timeout);

// The URL a GET with this query asks for.
std::string effective_url(const std::string& url, const std::string& query);

namespace qt {

using callback = std::function<void(unsigned long long id, const result&, void* context)>;

unsigned long long get(const std::string& url, const std::string& query, callback cb, void* context,
                       std::chrono::milliseconds timeout);
unsigned long long get_url(const std::string& url, callback cb, void* context, std::chrono::milliseconds timeout);
unsigned long long post(const std::string& url, const std::string& body, callback cb, void* context,
                        std::chrono::milliseconds timeout);
void cancel(unsigned long long id);

namespace detail {

class manager : public QObject
{
    Q_OBJECT
public:
    // Lives to the end of the process: worker threads may still emit into it.
    static manager* instance();

    unsigned long long get(const std::string& url, const std::string& query, callback cb, void* context,
                           std::chrono::milliseconds timeout);
    unsigned long long get_url(const std::string& url, callback cb, void* context,
                               std::chrono::milliseconds timeout);
    unsigned long long post(const std::string& url, const std::string& body, callback cb, void* context,
                            std::chrono::milliseconds timeout);
    void cancel(unsigned long long id);
    size_t pending() const { return table_.size(); }

signals:
    void signal_response(qulonglong id, bool succeeded, int code, QByteArray bytes, void* context);

private:
    manager();
    void dispatch(qulonglong id, bool succeeded, int code, const QByteArray& bytes, void* context);

    std::atomic<unsigned long long> counter_{0};
    std::map<unsigned long long, callback> table_;
};

} // namespace detail
} // namespace qt
} // namespace web::http
