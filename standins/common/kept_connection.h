#pragma once
// One curl handle per thread for a stand-in's requests to the local service:
// reset before each request, it keeps its connection, so polling the service
// opens no new connection each time.
#include <curl/curl.h>

namespace standin {

class KeptConnection
{
public:
    KeptConnection() = default;
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    ~KeptConnection()
    {
        if (handle_)
            curl_easy_cleanup(handle_);
    }

    // The thread's handle with default options (null when curl has none).
    static CURL* take()
    {
        thread_local KeptConnection kept;
        if (kept.handle_)
            curl_easy_reset(kept.handle_);
        else
            kept.handle_ = curl_easy_init();
        return kept.handle_;
    }

private:
    CURL* handle_ = nullptr;
};

} // namespace standin
