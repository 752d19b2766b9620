#pragma once
#include <cstdint>
#include <string>

namespace util {

// The log-in session with the service; its id survives restarts in the
// settings file ("WECHAT"/"sid").
class session
{
public:
    static session& instance();

    std::string sid() const { return sid_; }
    bool has_sid() const { return !sid_.empty(); }
    void set_sid(const std::string& sid);
    bool clear();

    void set_start_ms(std::int64_t ms) { start_ms_ = ms; }
    std::int64_t start_ms() const { return start_ms_; }
    bool expired() const;

private:
    session();

    std::string path_;
    std::int64_t lifetime_ms_ = 25200000;
    std::int64_t start_ms_ = 0;
    int status_ = 0;
    std::string extra_;
    std::string sid_;
};

} // namespace util
