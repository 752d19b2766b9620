// The crash-report POST over WinINet.
#include "platform/upload.h"

#include "text_win.h"

#include <wininet.h>

#include <cstdio>

namespace platform::upload {
namespace {

struct handle
{
    HINTERNET h = nullptr;
    ~handle()
    {
        if (h)
            InternetCloseHandle(h);
    }
};

} // namespace

bool post(const Request& request, Reply& reply)
{
    reply = Reply();
    const std::wstring url = win::widen(request.url);
    wchar_t scheme[16] = {}, host[256] = {}, path[2048] = {}, extra[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 16;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 2048;
    if (url.empty() || !InternetCrackUrlW(url.c_str(), 0, 0, &parts) || !*host)
        return false;
    DWORD flags = INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;
    else if (parts.nScheme != INTERNET_SCHEME_HTTP)
        return false;

    // Handles close in reverse order: request, connection, session.
    handle session, connection, exchange;
    session.h = InternetOpenW(win::widen(request.user_agent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                              nullptr, 0);
    if (!session.h)
        return false;
    connection.h = InternetConnectW(session.h, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection.h)
        return false;
    const std::wstring target = std::wstring(path) + extra;
    exchange.h = HttpOpenRequestW(connection.h, L"POST", target.empty() ? L"/" : target.c_str(), nullptr, nullptr,
                                  nullptr, flags, 0);
    if (!exchange.h)
        return false;
    if (!request.header.empty()) {
        const std::wstring header = win::widen(request.header) + L"\r\n";
        if (!HttpAddRequestHeadersW(exchange.h, header.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD))
            return false;
    }
    if (request.timeout_ms >= 0) {
        DWORD ms = static_cast<DWORD>(request.timeout_ms);
        if (!InternetSetOptionW(exchange.h, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof ms))
            std::fputs("Could not unset send timeout, continuing...\n", stderr);
        if (!InternetSetOptionW(exchange.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms))
            std::fputs("Could not unset receive timeout, continuing...\n", stderr);
    }
    if (!HttpSendRequestW(exchange.h, nullptr, 0, const_cast<char*>(request.body.data()),
                          static_cast<DWORD>(request.body.size())))
        return false;

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(exchange.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return false;
    reply.status = static_cast<int>(status);
    if (status != 200)
        return false;

    DWORD announced = 0;
    size = sizeof announced;
    const bool has_length = HttpQueryInfoW(exchange.h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                           &announced, &size, nullptr) != FALSE;
    std::string received;
    bool ok = true;
    for (;;) {
        DWORD available = 0;
        if (!InternetQueryDataAvailable(exchange.h, &available, 0, 0)) {
            ok = false;
            break;
        }
        if (available == 0)
            break;
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!InternetReadFile(exchange.h, chunk.data(), available, &read)) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        if (read > request.max_reply_bytes - received.size()) {
            ok = false;
            break;
        }
        received.append(chunk.data(), read);
    }
    if (!ok || (has_length && received.size() != announced))
        return false;
    reply.body = std::move(received);
    return true;
}

} // namespace platform::upload
