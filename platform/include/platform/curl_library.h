#pragma once
// libcurl's entries, loaded on first use instead of at program start: its
// tree of some thirty libraries (TLS, Kerberos, LDAP, SSH, ...) then costs
// nothing before the first transfer, and is loaded by whichever thread
// makes it. Only on systems whose HTTP goes through libcurl.
#include <curl/curl.h>

#include <string>
#include <thread>

namespace platform::curl_library {

struct entry_points
{
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// For CURLOPT_OPENSOCKETFUNCTION: curl's sockets made close-on-exec from
// the start, so that no program this process starts holds a connection
// (curl makes them without).
curl_socket_t open_socket(void* data, curlsocktype purpose, struct curl_sockaddr* address);

// Loads the library and runs its global set-up, once per process, on the
// first call from any thread (later callers wait for that one). Null when
// the library, one of its entries or its set-up is missing: every transfer
// then fails as one without a network does.
const entry_points* get();

// Whether get() has loaded it, and on which thread; loads nothing.
bool loaded();
std::thread::id loaded_on();

// Why get() returned null; empty when it did not.
std::string failure();

// The file get() loads, unless another was named before its first call
// (tests: a name that does not exist).
std::string default_name();
void use_name(const std::string& name);

} // namespace platform::curl_library
