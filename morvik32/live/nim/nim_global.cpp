/*
 * Forwards buffer release and proxy settings to the library's exported entries, looked up by name
 * through internal::Entry; each call does nothing when its entry cannot be found. DetectProxy
 * wraps its callback in a one-shot holder passed as user data, which CallbackDetectProxy takes
 * over and deletes after the single report.
 */
#include "nim_global.h"

#include "nim_c_api.h"
#include "nim_holder.h"
#include "nim_json.h"
#include "nim_sdk_instance.h"

#include <memory>

namespace nim {
namespace {

void CallbackDetectProxy(bool network_connect, int rescode, const char* content, const void* user_data)
{
    internal::Guard("detect proxy", [&] {
        // Taking the holder into a unique_ptr deletes it when the lambda ends, including when the
        // callback throws and Guard logs the exception.
        std::unique_ptr<const Global::DetectProxyCallback> cb(
            internal::HolderOf<Global::DetectProxyCallback>(user_data));
        // A null holder (DetectProxy got an empty callback) and an empty std::function are both
        // skipped, so no call is made.
        if (cb && *cb)
            (*cb)(network_connect, rescode, PCharToString(content));
    });
}

} // namespace

void Global::FreeStrBuf(char* str)
{
    if (auto release = internal::Entry<nim_global_free_str_buf_t>("nim_global_free_str_buf"))
        release(str);
}

void Global::FreeBuf(void* data)
{
    if (auto release = internal::Entry<nim_global_free_buf_t>("nim_global_free_buf"))
        release(data);
}

void Global::SetProxy(int type, const std::string& host, int port, const std::string& user,
                      const std::string& password)
{
    if (auto set = internal::Entry<nim_global_set_proxy_t>("nim_global_set_proxy"))
        set(type, host.c_str(), port, user.c_str(), password.c_str());
}

void Global::DetectProxy(int type, const std::string& host, int port, const std::string& user,
                         const std::string& password, const DetectProxyCallback& cb)
{
    auto detect = internal::Entry<nim_global_detect_proxy_t>("nim_global_detect_proxy");
    if (!detect)
        return;
    // The holder is only allocated after the entry is found, so a missing entry leaves nothing
    // behind; an empty cb passes null user data.
    detect(type, host.c_str(), port, user.c_str(), password.c_str(), &CallbackDetectProxy, internal::NewOneShot(cb));
}

} // namespace nim
