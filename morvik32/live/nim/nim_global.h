#pragma once
// Global module of the IM wrapper: buffer release and proxy settings.
#include <functional>
#include <string>

namespace nim {

class Global
{
public:
    using DetectProxyCallback = std::function<void(bool network_connect, int rescode, const std::string& content)>;

    // Give back a buffer the library handed out (null is accepted).
    static void FreeStrBuf(char* str);
    static void FreeBuf(void* data);

    static void SetProxy(int type, const std::string& host, int port, const std::string& user,
                         const std::string& password);
    // The callback runs once, on the library's thread.
    static void DetectProxy(int type, const std::string& host, int port, const std::string& user,
                            const std::string& password, const DetectProxyCallback& cb);
};

} // namespace nim
