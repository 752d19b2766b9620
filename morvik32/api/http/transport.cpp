#include "transport.h"

#include "platform/curl_library.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace web::http {

const char* const kFailureText = "网络请求错误";

namespace {

std::atomic<bool> g_shutting_down{false};

using curl_entries = platform::curl_library::entry_points;

// libcurl is loaded by the first transfer, on the thread that runs it, not
// at program start. Null without it: every transfer then fails as one
// without a network does.
const curl_entries* curl()
{
    static const curl_entries* const entries = [] {
        const curl_entries* e = platform::curl_library::get();
        if (!e)
            qWarning().noquote() << "no transfers: libcurl not loaded:"
                                 << QString::fromStdString(platform::curl_library::failure());
        return e;
    }();
    return entries;
}

// Where a transfer writes its body, and how much it may hold.
struct sink
{
    std::string* buffer = nullptr;
    std::size_t limit = kDefaultMaxBody;
    bool over = false;
};

size_t write_callback(char* data, size_t size, size_t count, void* user)
{
    auto* out = static_cast<sink*>(user);
    const size_t n = size * count;
    if (n > out->limit || out->buffer->size() > out->limit - n) {
        // A short count fails the transfer: the body is refused, not grown.
        out->over = true;
        return 0;
    }
    try {
        out->buffer->append(data, n);
    } catch (...) {
        // No exception may cross curl's C frames.
        return 0;
    }
    return n;
}

int progress_callback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero aborts the transfer: nothing may run into a process that is exiting.
    return g_shutting_down.load() ? 1 : 0;
}

// One name cache for every transfer. Connections are not shared: curl's
// shared connection cache is not safe between concurrent threads (a worker
// may write into a connection another has freed). Each worker keeps its own
// connections in its kept handle instead.
std::mutex g_share_locks[CURL_LOCK_DATA_LAST];

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    g_share_locks[data].lock();
}

void share_unlock(CURL*, curl_lock_data data, void*)
{
    g_share_locks[data].unlock();
}

// Idle connections a worker's handle keeps (one per host it talks to: the
// service, the picture and avatar hosts, a few to spare).
constexpr long kCachedConnections = 8;

CURLSH* name_cache()
{
    // Never cleaned up: easy handles of detached workers may use it to the end.
    static CURLSH* share = [] {
        const curl_entries* c = curl();
        if (!c)
            return static_cast<CURLSH*>(nullptr);
        CURLSH* s = c->share_init();
        if (s &&
            (c->share_setopt(s, CURLSHOPT_LOCKFUNC, share_lock) != CURLSHE_OK ||
             c->share_setopt(s, CURLSHOPT_UNLOCKFUNC, share_unlock) != CURLSHE_OK ||
             c->share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)) {
            c->share_cleanup(s);
            s = nullptr;
        }
        return s;
    }();
    return share;
}

// The address without its query (which carries the session) for the log.
QString loggable(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
}

// Each worker keeps one easy handle for all its transfers: making and
// freeing one per request costs more than a steering request on loopback.
// Reset between transfers, it keeps only its connections and caches.
CURL* worker_handle()
{
    struct kept
    {
        CURL* handle = curl() ? curl()->easy_init() : nullptr;
        ~kept()
        {
            if (handle)
                curl()->easy_cleanup(handle);
        }
    };
    thread_local kept k;
    if (k.handle)
        curl()->easy_reset(k.handle);
    return k.handle;
}

class curl_easy
{
public:
    // Without a handle of the worker's, the transfer makes and frees its own.
    curl_easy(std::size_t max_body, CURL* kept = nullptr)
        : c_(curl()), handle_(kept ? kept : c_ ? c_->easy_init() : nullptr), owned_(kept == nullptr)
    {
        sink_.buffer = &response_;
        sink_.limit = std::min(max_body, kMaxBodyLimit);
    }
    virtual ~curl_easy()
    {
        if (handle_ && owned_)
            c_->easy_cleanup(handle_);
    }
    curl_easy(const curl_easy&) = delete;
    curl_easy& operator=(const curl_easy&) = delete;

    virtual bool setup() = 0;

    result perform()
    {
        if (!handle_ || !setup() || !common_options())
            return {false, 0, kFailureText};
        const CURLcode code = c_->easy_perform(handle_);
        if (code != CURLE_OK) {
            if (sink_.over || code == CURLE_FILESIZE_EXCEEDED) {
                response_.clear();
                response_.shrink_to_fit();
                qWarning().noquote() << "reply refused: body over" << sink_.limit << "bytes from"
                                     << loggable(url());
            }
            return {false, 0, kFailureText};
        }
        long status = 0;
        if (c_->easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            return {false, 0, kFailureText};
        return {true, static_cast<int>(status), std::move(response_)};
    }

protected:
    virtual const std::string& url() const = 0;

    bool set_buffer()
    {
        if (c_->easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write_callback) != CURLE_OK)
            return false;
        response_.clear();
        response_.reserve(std::min<std::size_t>(65536, sink_.limit));
        return c_->easy_setopt(handle_, CURLOPT_WRITEDATA, &sink_) == CURLE_OK;
    }

    const curl_entries* c_; // set whenever handle_ is
    CURL* handle_;
    bool owned_;
    std::string response_;
    sink sink_;

private:
    // Only plain web protocols, never file:// or others, also after a
    // redirect; no signals from curl on worker threads. A body announced
    // longer than the cap is refused before it is read. Connections stay
    // with this process, never with a program it starts.
    bool common_options()
    {
        if (CURLSH* share = name_cache())
            if (c_->easy_setopt(handle_, CURLOPT_SHARE, share) != CURLE_OK)
                return false;
        return c_->easy_setopt(handle_, CURLOPT_OPENSOCKETFUNCTION, platform::curl_library::open_socket) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_MAXCONNECTS, kCachedConnections) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink_.limit)) ==
                   CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress_callback) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
};

class curl_easy_get : public curl_easy
{
public:
    curl_easy_get(std::string url, std::string query, std::chrono::milliseconds timeout, std::size_t max_body,
                  CURL* kept = nullptr)
        : curl_easy(max_body, kept), url_(std::move(url)), query_(std::move(query)), timeout_(timeout) {}

    bool setup() override
    {
        if (!handle_ || url_.empty())
            return false;
        effective_ = effective_url(url_, query_);
        return c_->easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_URL, effective_.c_str()) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())) == CURLE_OK &&
               set_buffer();
    }

protected:
    const std::string& url() const override { return effective_; }

private:
    std::string url_, query_, effective_;
    std::chrono::milliseconds timeout_;
};

class curl_easy_post : public curl_easy
{
public:
    curl_easy_post(std::string url, std::string body, std::chrono::milliseconds timeout, std::size_t max_body,
                   CURL* kept = nullptr)
        : curl_easy(max_body, kept), url_(std::move(url)), body_(std::move(body)), timeout_(timeout) {}

    bool setup() override
    {
        if (!handle_ || url_.empty())
            return false;
        return c_->easy_setopt(handle_, CURLOPT_POST, 1L) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size())) == CURLE_OK &&
               c_->easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())) == CURLE_OK &&
               set_buffer();
    }

protected:
    const std::string& url() const override { return url_; }

private:
    std::string url_, body_;
    std::chrono::milliseconds timeout_;
};

// A fixed number of workers, started on demand and then kept: an idle worker
// sleeps on the queue and costs no wake-ups.
class transfer_queue
{
public:
    explicit transfer_queue(int workers) : max_workers_(workers) {}

    struct job
    {
        std::function<void()> run;
        std::shared_ptr<std::atomic<bool>> skip; // set: dropped unless already running
        std::function<void()> dropped;           // runs instead when dropped
    };

    void push(job j)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(j));
        if (idle_ > 0)
            wake_.notify_one();
        // A woken worker counts as idle until it takes a job: another one is
        // started while the waiting jobs outnumber them, so a request never
        // queues behind a slow one while the lane has room.
        if (jobs_.size() <= static_cast<size_t>(idle_) || workers_ >= max_workers_)
            return;
        try {
            std::thread([this] { work(); }).detach();
            ++workers_;
        } catch (const std::system_error&) {
            // No worker and none to be had: the request is dropped, no callback.
            if (workers_ == 0)
                jobs_.pop_back();
        }
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            job j = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            if (!g_shutting_down.load()) {
                if (!(j.skip && j.skip->load()))
                    j.run();
                else if (j.dropped)
                    j.dropped();
            }
            j = job();
            lock.lock();
        }
    }

    const int max_workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<job> jobs_;
    int workers_ = 0;
    int idle_ = 0;
};

transfer_queue& queue_of(lane l)
{
    // Never destroyed: detached workers wait on them until the process ends.
    static transfer_queue* api = new transfer_queue(kApiTransfers);
    static transfer_queue* picture = new transfer_queue(kPictureTransfers);
    static transfer_queue* control = new transfer_queue(kControlTransfers);
    if (l == lane::control)
        return *control;
    return l == lane::picture ? *picture : *api;
}

template <class Transfer>
void start(std::string url, std::string payload, direct_callback callback, std::chrono::milliseconds timeout,
           const options& opts, std::shared_ptr<std::atomic<bool>> skip = nullptr)
{
    if (!callback)
        return;
    // Never sent: the caller still hears of it once, as a failure, so
    // nothing waits for it for ever.
    std::function<void()> dropped = [callback] { callback(result{false, 0, kFailureText}); };
    try {
        queue_of(opts.queue).push(transfer_queue::job{
            [url = std::move(url), payload = std::move(payload), callback = std::move(callback), timeout,
             max_body = opts.max_body, on_worker = opts.on_worker] {
                result r;
                {
                    Transfer transfer(url, payload, timeout, max_body, worker_handle());
                    r = transfer.perform();
                }
                if (g_shutting_down.load())
                    return;
                if (on_worker)
                    on_worker(r);
                callback(r);
            },
            std::move(skip), std::move(dropped)});
    } catch (const std::exception&) {
        // No room for the request: dropped without a callback.
    }
}

} // namespace

void global_init() { name_cache(); }

void shutdown() { g_shutting_down.store(true); }

std::string effective_url(const std::string& url, const std::string& query)
{
    if (query.empty())
        return url;
    return url + (url.find('?') != std::string::npos ? "&" : "?") + query;
}

void get(const std::string& url, const std::string& query, direct_callback callback, std::chrono::milliseconds timeout,
         const options& opts)
{
    start<curl_easy_get>(url, query, std::move(callback), timeout, opts, opts.skip);
}

void get_url(const std::string& url, direct_callback callback, std::chrono::milliseconds timeout, const options& opts)
{
    get(url, std::string(), std::move(callback), timeout, opts);
}

void post(const std::string& url, const std::string& body, direct_callback callback, std::chrono::milliseconds timeout,
          const options& opts)
{
    start<curl_easy_post>(url, body, std::move(callback), timeout, opts, opts.skip);
}

result post_sync(const std::string& url, const std::string& body, std::chrono::milliseconds timeout,
                 const options& opts)
{
    curl_easy_post transfer(url, body, timeout, opts.max_body);
    return transfer.perform();
}

namespace qt {

unsigned long long get(const std::string& url, const std::string& query, callback cb, void* context,
                       std::chrono::milliseconds timeout, const options& opts)
{
    return detail::manager::instance()->get(url, query, std::move(cb), context, timeout, opts);
}

unsigned long long get_url(const std::string& url, callback cb, void* context, std::chrono::milliseconds timeout,
                           const options& opts)
{
    return detail::manager::instance()->get_url(url, std::move(cb), context, timeout, opts);
}

unsigned long long post(const std::string& url, const std::string& body, callback cb, void* context,
                        std::chrono::milliseconds timeout, const options& opts)
{
    return detail::manager::instance()->post(url, body, std::move(cb), context, timeout, opts);
}

void cancel(unsigned long long id) { detail::manager::instance()->cancel(id); }

unsigned long long track(std::shared_ptr<std::atomic<bool>> cancelled)
{
    return detail::manager::instance()->track(std::move(cancelled));
}

void release(unsigned long long id) { detail::manager::instance()->release(id); }

namespace detail {

manager* manager::instance()
{
    // Never destroyed: workers may emit into it until the very end.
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
                                std::chrono::milliseconds timeout, const options& opts)
{
    const unsigned long long id = counter_.fetch_add(1);
    table_[id] = std::move(cb);
    auto skip = std::make_shared<std::atomic<bool>>(false);
    skips_[id] = skip;
    start<curl_easy_get>(url, query, [this, id, context](const result& r) {
        const std::string& body = std::get<2>(r);
        emit signal_response(id, std::get<0>(r), std::get<1>(r),
                             body.empty() ? QByteArray() : QByteArray(body.data(), int(body.size())), context);
    }, timeout, opts, std::move(skip));
    return id;
}

unsigned long long manager::get_url(const std::string& url, callback cb, void* context,
                                    std::chrono::milliseconds timeout, const options& opts)
{
    return get(url, std::string(), std::move(cb), context, timeout, opts);
}

unsigned long long manager::post(const std::string& url, const std::string& body, callback cb, void* context,
                                 std::chrono::milliseconds timeout, const options& opts)
{
    const unsigned long long id = counter_.fetch_add(1);
    table_[id] = std::move(cb);
    // A POST is skipped only when its caller asked for it with a flag.
    if (opts.skip)
        skips_[id] = opts.skip;
    web::http::post(url, body, [this, id, context](const result& r) {
        const std::string& bytes = std::get<2>(r);
        emit signal_response(id, std::get<0>(r), std::get<1>(r),
                             bytes.empty() ? QByteArray() : QByteArray(bytes.data(), int(bytes.size())), context);
    }, timeout, opts);
    return id;
}

unsigned long long manager::track(std::shared_ptr<std::atomic<bool>> cancelled)
{
    const unsigned long long id = counter_.fetch_add(1);
    skips_[id] = std::move(cancelled);
    return id;
}

void manager::cancel(unsigned long long id)
{
    table_.erase(id);
    auto it = skips_.find(id);
    if (it != skips_.end()) {
        it->second->store(true);
        skips_.erase(it);
    }
}

void manager::dispatch(qulonglong id, bool succeeded, int code, const QByteArray& bytes, void* context)
{
    skips_.erase(id);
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
