#pragma once
#include <string>

namespace platform::net::detail {

// A host name (letters, digits and inner hyphens, labels of 1 to 63, dots
// between, one trailing dot allowed), an IPv4 address or an IPv6 literal;
// nothing that could read as an option of ping.
bool valid_host(const std::string& host);

} // namespace platform::net::detail
