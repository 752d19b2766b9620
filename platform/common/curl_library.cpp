/*
 * Loads libcurl by its configured name the first time get() is called, and from then on hands out
 * the same table of entries. load() resolves every entry and runs curl's global set-up. It stores
 * the reason for any failure under the mutex, and stores the entries and the loading thread before
 * it raises the atomic flag. A name set by use_name counts only if it is set before that first
 * get().
 */
#include "platform/curl_library.h"

#include "platform/library.h"

#include <atomic>
#include <mutex>

#include <sys/socket.h>

namespace platform::curl_library {
namespace {

std::mutex g_mutex; // guards the name and the failure text
std::string g_name = MORVIK_CURL_SONAME;
std::string g_failure;
std::atomic<bool> g_loaded{false};
// loaded_on reads this only after it sees g_loaded true, and the seq_cst store and load make the
// earlier write visible to it.
std::thread::id g_loaded_on; // written before g_loaded
entry_points g_entries{};

// Keeps only the first missing name, so the failure text names the first entry that is absent.
template <class F>
bool take(void* handle, const char* name, F& slot, std::string& missing)
{
    slot = reinterpret_cast<F>(library::resolve(handle, name));
    if (!slot && missing.empty())
        missing = name;
    return slot != nullptr;
}

const entry_points* load()
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The name is copied under the lock and the library is opened outside it, so use_name and
        // failure never wait for a slow load.
        name = g_name;
    }
    std::string error;
    void* handle = library::open(name, &error);
    auto fail = [](std::string why) -> const entry_points* {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_failure = std::move(why);
        return nullptr;
    };
    if (!handle)
        return fail(error.empty() ? name + ": cannot be loaded" : error);
    entry_points e{};
    std::string missing;
    take(handle, "curl_global_init", e.global_init, missing);
    take(handle, "curl_easy_init", e.easy_init, missing);
    take(handle, "curl_easy_setopt", e.easy_setopt, missing);
    take(handle, "curl_easy_perform", e.easy_perform, missing);
    take(handle, "curl_easy_getinfo", e.easy_getinfo, missing);
    take(handle, "curl_easy_reset", e.easy_reset, missing);
    take(handle, "curl_easy_cleanup", e.easy_cleanup, missing);
    take(handle, "curl_share_init", e.share_init, missing);
    take(handle, "curl_share_setopt", e.share_setopt, missing);
    take(handle, "curl_share_cleanup", e.share_cleanup, missing);
    take(handle, "curl_slist_append", e.slist_append, missing);
    take(handle, "curl_slist_free_all", e.slist_free_all, missing);
    if (!missing.empty())
        return fail(name + ": no entry " + missing);
    // Inside the once: curl's global set-up must run before any handle
    // exists, and only one thread may be in it.
    if (e.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return fail(name + ": global set-up failed");
    // The table and the thread are written before the flag is set.
    g_entries = e;
    g_loaded_on = std::this_thread::get_id();
    g_loaded.store(true);
    return &g_entries;
}

} // namespace

const entry_points* get()
{
    // A function-local static: its initialisation runs once, and threads
    // arriving meanwhile wait for it.
    static const entry_points* const entries = load();
    return entries;
}

curl_socket_t open_socket(void*, curlsocktype, struct curl_sockaddr* address)
{
    // Adding SOCK_CLOEXEC to the socket type closes the descriptor on exec atomically, with no
    // window after creation; on a negative result curl is told that no socket was made.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

bool loaded() { return g_loaded.load(); }

// Gives the default id until a load has succeeded.
std::thread::id loaded_on() { return g_loaded.load() ? g_loaded_on : std::thread::id(); }

std::string failure()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failure;
}

std::string default_name() { return MORVIK_CURL_SONAME; }

void use_name(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_name = name;
}

} // namespace platform::curl_library
