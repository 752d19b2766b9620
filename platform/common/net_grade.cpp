#include "platform/net.h"

#include "net_host.h"

namespace platform::net {

namespace detail {

namespace {
// Limited to ASCII, whatever the locale.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool hex_or_sep(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}
} // namespace

bool valid_host(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // Any colon means an IPv6 literal: only hex digits, colons and dots are allowed, which keeps
    // out a leading "-".
    if (host.find(':') != std::string::npos) {
        for (char c : host)
            if (!hex_or_sep(c))
                return false;
        return true;
    }
    std::string name = host;
    if (name.back() == '.')
        name.pop_back();
    if (name.empty())
        return false;
    size_t start = 0;
    // Checks each dot-separated label, so "a..b" fails on its empty label and "-a" fails on its
    // first character.
    for (;;) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos ? name.size() : dot;
        const size_t length = end - start;
        if (length < 1 || length > 63 || !alnum(name[start]) || !alnum(name[end - 1]))
            return false;
        for (size_t i = start; i < end; ++i)
            if (!alnum(name[i]) && name[i] != '-')
                return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace detail

int grade(const PingSummary& s)
{
    // Checked in this order: a summary with no loss field grades 2, and one without a slowest time
    // grades 3.
    if (!s.hasLoss)
        return 2;
    if (!s.hasSlowest)
        return 3;
    if (s.lost >= 2)
        return 3;
    if (s.lost == 1)
        return s.slowest < 300 ? 2 : 3;
    // With nothing lost, the slowest reply decides: 100 grades 1 and 101 grades 2.
    return s.slowest < 101 ? 1 : 2;
}

int grade_run(bool normalExit, int exitCode, const std::string& output)
{
    // Only exit codes 0 and 1 have their output read; a crash or any other code grades 2.
    if (!normalExit || (exitCode != 0 && exitCode != 1))
        return 2;
    return grade(read_ping_output(output));
}

} // namespace platform::net
