#pragma once
// One HTTP POST with a body made by the caller: the crash-report upload
// (libcurl on Linux, WinINet on Windows).
#include <cstddef>
#include <string>

namespace platform::upload {

struct Request
{
    std::string url;        // http or https; anything else fails at once
    std::string user_agent;
    std::string header;     // one more request header, without line end
    std::string body;       // sent as it is
    int timeout_ms = -1;    // sending and receiving limit; < 0: the system's
    // A longer reply is no answer: the exchange fails instead of growing
    // without end.
    std::size_t max_reply_bytes = 64 * 1024;
};

struct Reply
{
    int status = 0;         // 0 until a status line arrived
    std::string body;       // only when post() returned true
};

// True when the exchange ended with status 200 and the whole reply (as long
// as it announced) was read.
bool post(const Request& request, Reply& reply);

} // namespace platform::upload
