#pragma once
// The machine-id query's time limit and cache, in plain C++ so that every
// system's build shares them.
#include <functional>
#include <string>

namespace util::win::device {

// Runs `query` on a task of its own and waits for it at most `limit_ms`.
// Its answer, or "" when it comes late or throws. A late task finishes in
// the background and its answer is dropped.
std::string ask_within(const std::function<std::string()>& query, int limit_ms);

// `cache` as it is when `use_cache` and it holds a value; otherwise it is
// replaced by what ask_within answers (so "" makes the next call ask again)
// and returned.
std::string cached_within(std::string& cache, bool use_cache, const std::function<std::string()>& query,
                          int limit_ms);

} // namespace util::win::device
