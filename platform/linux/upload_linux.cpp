#include "platform/upload.h"

#include "platform/curl_library.h"

#include <QString>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace platform::upload {
namespace {

struct Sink
{
    std::string data;
    std::size_t limit;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (n > sink->limit - sink->data.size())
        return 0; // ends the transfer with a write error
    sink->data.append(data, n);
    return n;
}

// Only made once the library is loaded.
struct CurlDeleter
{
    void operator()(CURL* handle) const { curl_library::get()->easy_cleanup(handle); }
};
struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_library::get()->slist_free_all(list); }
};

} // namespace

bool post(const Request& request, Reply& reply)
{
    reply = Reply();
    const QUrl parsed(QString::fromStdString(request.url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return false;

    // Without libcurl the report cannot go, as without a network.
    const curl_library::entry_points* c = curl_library::get();
    if (!c)
        return false;
    std::unique_ptr<CURL, CurlDeleter> curl(c->easy_init());
    if (!curl)
        return false;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!request.header.empty())
        headers.reset(c->slist_append(nullptr, request.header.c_str()));
    // curl would otherwise hold the body back for a "100 Continue".
    headers.reset(c->slist_append(headers.release(), "Expect:"));

    CURL* h = curl.get();
    Sink received{std::string(), request.max_reply_bytes};
    const bool set_up = c->easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, curl_library::open_socket) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && c->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
        && c->easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_COOKIEFILE, nullptr) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK
        && c->easy_setopt(h, CURLOPT_WRITEDATA, &received) == CURLE_OK;
    if (!set_up)
        return false;

    if (request.timeout_ms >= 0) {
        // Sending: the connection must come up in time; receiving: a stall
        // (no byte for that long) ends the exchange.
        const long ms = request.timeout_ms;
        if (c->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms) != CURLE_OK)
            std::fputs("Could not unset send timeout, continuing...\n", stderr);
        // curl judges stalls over a window of seconds, so the whole exchange
        // is also bounded: one limit for sending and one for receiving.
        const long seconds = ms <= 0 ? 1 : (ms + 999) / 1000;
        if (c->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) != CURLE_OK
            || c->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds) != CURLE_OK
            || c->easy_setopt(h, CURLOPT_TIMEOUT_MS, 2 * ms) != CURLE_OK)
            std::fputs("Could not unset receive timeout, continuing...\n", stderr);
    }

    // A reply shorter than its announced length ends as a transfer error.
    const CURLcode result = c->easy_perform(h);
    long code = 0;
    if (c->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0)
        reply.status = static_cast<int>(code);
    if (result != CURLE_OK || code != 200)
        return false;
    curl_off_t announced = -1;
    if (c->easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0
        && announced != static_cast<curl_off_t>(received.data.size()))
        return false;
    reply.body = std::move(received.data);
    return true;
}

} // namespace platform::upload
