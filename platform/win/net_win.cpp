// The Windows ping: its summary is written in the console's OEM code page
// and in the system's language.
#include "platform/net.h"

#include "../common/net_host.h"
#include "text_win.h"

namespace platform::net {

bool ping_command(const std::string& host, PingCommand& out)
{
    if (!detail::valid_host(host))
        return false;
    // The system's own ping, by its full path: a bare name would find a
    // ping.exe in the current folder first.
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    out.program = win::narrow(std::wstring(system, n) + L"\\ping.exe");
    out.arguments = {"-n", "4", "-w", "1000", host};
    return true;
}

namespace {

// The whole number right after `marker`: its leading digits, as the
// system's own reader takes it.
bool number_after(const std::wstring& text, const std::wstring& marker, size_t& position, int& value)
{
    const size_t at = text.find(marker);
    if (at == std::wstring::npos)
        return false;
    position = at + marker.size();
    long long n = 0;
    size_t i = position;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9' && n < 1000000000LL)
        n = n * 10 + (text[i++] - L'0');
    value = static_cast<int>(n);
    return true;
}

struct Words
{
    const wchar_t* lost;    // "Lost = 0"
    const wchar_t* slowest; // "Maximum = 12ms"
};

// Chinese first: the words the client was written against.
const Words kWords[] = {
    {L"\u4e22\u5931 = ", L"\u6700\u957f = "}, // 丢失 = , 最长 =
    {L"Lost = ", L"Maximum = "},
};

} // namespace

PingSummary read_ping_output(const std::string& output)
{
    PingSummary s;
    const std::wstring text = win::widen(output, CP_OEMCP);
    for (const Words& words : kWords) {
        size_t at = 0;
        int lost = 0;
        if (!number_after(text, words.lost, at, lost))
            continue;
        s.hasLoss = true;
        s.lost = lost;
        int slowest = 0;
        size_t after = 0;
        if (number_after(text, words.slowest, after, slowest)) {
            // The figure ends at its "ms"; no unit, no figure.
            const size_t unit = text.find(L"ms", after);
            s.hasSlowest = true;
            s.slowest = unit == std::wstring::npos ? 0 : slowest;
        }
        break;
    }
    return s;
}

} // namespace platform::net
