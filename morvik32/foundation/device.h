#pragma once
#include <functional>
#include <string>

namespace util::win::device {

inline constexpr const char* kDefaultUuid = "00000000-0000-0000-0000-000000000000";
inline constexpr int kQueryLimitMs = 2000;

// The machine UUID, cached for the process. Empty when the query did not
// answer within the limit (the next cached call then asks again).
std::string uuid(bool use_cache);

// The query itself: a 36-character id derived from the machine's own id by a
// keyed hash (the raw id never leaves the machine), or the default UUID.
std::string query_uuid();

// Formats the first 16 bytes of a digest as a lower-case 8-4-4-4-12 UUID.
std::string format_uuid(const std::string& bytes);

// Test hook: replaces the query (null restores the real one).
void set_query(std::function<std::string()> query);

} // namespace util::win::device
