#pragma once
// The query every API request carries (who, session, build, machine and the
// machine's signature), and the reply de-scrambling of the service.
#include <string>

namespace web::korrin::api {

// url + ("&" when url already holds "?", else "?") + common_query().
std::string make_url(const std::string& url);

// "toid=..&token=..&sid=..&cv=..&dev=..&sign=..&conn=..&osversion=..&cid=1&debug=1",
// every key always present, in this order; values percent-encoded.
std::string common_query();

// Read at every call.
std::string toid();
std::string token();
std::string sid();
std::string conn();
// Computed once per process.
std::string cv();
std::string dev();
std::string sign();
std::string osversion();

// Lower-case hex MD5 of the machine UUID followed by the device salt.
std::string make_sign();

// Undoes the service's byte scrambling; plain JSON (first byte "{") and the
// empty body pass unchanged. Same length as the input.
std::string descramble(const std::string& body);

// Percent-encodes a query value; unreserved characters (A-Z a-z 0-9 - . _ ~)
// stay as they are.
std::string encode(const std::string& value);

// The URL without its query, for log lines: query values (session, signature)
// never reach the log.
std::string loggable(const std::string& url);

} // namespace web::korrin::api
