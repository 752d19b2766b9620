#include "transport.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

#include <memory>
#include <mutex>
#include <thread>

namespace web::http {

const char* const kFailureText = "网络请求错误";

namespace {

std::atomic<bool> g_shutting_down{false};

size_t write_callback(char* data, size_t size, size_t count, void* user)
{
    auto* buffer = static_cast<std::string*>(user);
    try {
        buffer->append(data, size * count);
    } catch (...) {
        // No exception may cross curl's C frames; a short count fails the
        // transfer instead.
        return 0;
    }
    return size * count;
}

int progress_callback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero aborts the transfer: nothing may run into a process that is exiting.
    return g_shutting_down.load() ? 1 : 0;
}

class curl_easy
{
public:
    curl_easy() : handle_(curl_easy_init()) {}
    virtual ~curl_easy()
    {
        if (handle_)
            curl_easy_cleanup(handle_);
    }
    curl_easy(const curl_easy&) = delete;
    curl_easy& operator=(const curl_easy&) = delete;

    virtual bool setup() = 0;

    result perform()
    {
        if (!handle_ || !setup() || !common_options())
            return {false, 0, kFailureText};
        if (curl_easy_perform(handle_) != CURLE_OK)
            return {false, 0, kFailureText};
        long code = 0;
        if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
            return {false, 0, kFailureText};
        return {true, static_cast<int>(code), response_};
    }

protected:
    bool set_buffer()
    {
        if (curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write_callback) != CURLE_OK)
            return false;
        response_.clear();
        response_.reserve(65536);
        return curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &response_) == CURLE_OK;
    }

    CURL* handle_;
    std::string response_;

private:
    // Only plain web protocols, never file:// or others, also after a
    // redirect; no signals from curl on worker threads.
    bool common_options()
    {
        return curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress_callback) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
};

class curl_easy_get : public curl_easy
{
public:
    curl_easy_get(std::string url, std::string query, std::chrono::milliseconds timeout)
        : url_(std::move(url)), query_(std::move(query)), timeout_(timeout) {}

    bool setup() override
    {
        if (!handle_ || url_.empty())
            return false;
        effective_ = effective_url(url_, query_);
        return curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_URL, effective_.c_str()) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())) == CURLE_OK &&
               set_buffer();
    }

private:
    std::string url_, query_, effective_;
    std::chrono::milliseconds timeout_;
};

class curl_easy_post : public curl_easy
{
public:
    curl_easy_post(std::string url, std::string body, std::chrono::milliseconds timeout)
        : url_(std::move(url)), body_(std::move(body)), timeout_(timeout) {}

    bool setup() override
    {
        if (!handle_ || url_.empty())
            return false;
        return curl_easy_setopt(handle_, CURLOPT_POST, 1L) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size())) == CURLE_OK &&
               curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())) == CURLE_OK &&
               set_buffer();
    }

private:
    std::string url_, body_;
    std::chrono::milliseconds timeout_;
};

template <class Transfer>
void start(std::string url, std::string payload, direct_callback callback, std::chrono::milliseconds timeout)
{
    try {
        std::thread([url = std::move(url), payload = std::move(payload), callback = std::move(callback), timeout] {
            if (!callback)
                return;
            result r;
            {
                Transfer transfer(url, payload, timeout);
                r = transfer.perform();
            }
            if (g_shutting_down.load())
                return;
            callback(r);
        }).detach();
    } catch (const std::exception&) {
        // No thread, no request: dropped without a callback.
    }
}

} // namespace

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void shutdown() { g_shutting_down.store(true); }

std::string effective_url(const std::string& url, const std::string& query)
{
    if (query.empty())
        return url;
    return url + (url.find('?') != std::string::npos ? "&" : "?") + query;
}

void get(const std::string& url, const std::string& query, direct_callback callback, std::chrono::milliseconds timeout)
{
    start<curl_easy_get>(url, query, std::move(callback), timeout);
}

void get_url(const std::string& url, direct_callback callback, std::chrono::milliseconds timeout)
{
    get(url, std::string(), std::move(callback), timeout);
}

void post(const std::string& url, const std::string& body, direct_callback callback, std::chrono::milliseconds timeout)
{
    start<curl_easy_post>(url, body, std::move(callback), timeout);
}

result post_sync(const std::string& url, const std::string& body, std::chrono::milliseconds timeout)
{
    curl_easy_post transfer(url, body, timeout);
    return transfer.perform();
}

namespace qt {

unsigned long long get(const std::string& url, const std::string& query, callback cb, void* context,
                       std::chrono::milliseconds timeout)
{
    return detail::manager::instance()->get(url, query, std::move(cb), context, timeout);
}

unsigned long long get_url(const std::string& url, callback cb, void* context, std::chrono::milliseconds timeout)
{
    return detail::manager::instance()->get_url(url, std::move(cb), context, timeout);
}

unsigned long long post(const std::string& url, const std::string& body, callback cb, void* context,
                        std::chrono::milliseconds timeout)
{
    return detail::manager::instance()->post(url, body, std::move(cb), context, timeout);
}

void cancel(unsigned long long id) { detail::manager::instance()->cancel(id); }

namespace detail {

manager* manager::instance()
{
    // Never destroyed: detached transfers may emit into it until the very end.
    static manager* m = new manager;
    return m;
}

manager::manager()
{
    qRegisterMetaType<qulonglong>("qulonglong");
    qRegisterMetaType<QByteArray>("QByteArray");
    qRegisterMetaType<void*>("void*");
    // The GUI thread owns the table; replies come back through its event loop.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    connect(this, &manager::signal_response, this, &manager::dispatch, Qt::QueuedConnection);
}

unsigned long long manager::get(const std::string& url, const std::string& query, callback cb, void* context,
                                std::chrono::milliseconds timeout)
{
    const unsigned long long id = counter_.fetch_add(1);
    table_[id] = std::move(cb);
    web::http::get(url, query, [this, id, context](const result& r) {
        const std::string& body = std::get<2>(r);
        emit signal_response(id, std::get<0>(r), std::get<1>(r),
                             body.empty() ? QByteArray() : QByteArray(body.data(), int(body.size())), context);
    }, timeout);
    return id;
}

unsigned long long manager::get_url(const std::string& url, callback cb, void* context,
                                    std::chrono::milliseconds timeout)
{
    return get(url, std::string(), std::move(cb), context, timeout);
}

unsigned long long manager::post(const std::string& url, const std::string& body, callback cb, void* context,
                                 std::chrono::milliseconds timeout)
{
    const unsigned long long id = counter_.fetch_add(1);
    table_[id] = std::move(cb);
    web::http::post(url, body, [this, id, context](const result& r) {
        const std::string& bytes = std::get<2>(r);
        emit signal_response(id, std::get<0>(r), std::get<1>(r),
                             bytes.empty() ? QByteArray() : QByteArray(bytes.data(), int(bytes.size())), context);
    }, timeout);
    return id;
}

void manager::cancel(unsigned long long id) { table_.erase(id); }

void manager::dispatch(qulonglong id, bool succeeded, int code, const QByteArray& bytes, void* context)
{
    auto it = table_.find(id);
    if (it == table_.end())
        return;
    callback cb = it->second;
    result r{succeeded, code, succeeded ? bytes.toStdString() : std::string()};
    if (cb)
        cb(id, r, context);
    table_.erase(id);
}

} // namespace detail
} // namespace qt
} // namespace web::http
