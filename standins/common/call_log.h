#pragma once
// The recorded calls of a stand-in, handed to a test as one text with a line
// per call: copies at most size - 1 bytes and a terminating zero, returns the
// full length (so a test can ask for the length first with a null buffer).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace standin {

inline int copy_call_log(const std::vector<std::string>& calls, char* buffer, int size)
{
    std::string all;
    for (const std::string& line : calls)
        all += line + "\n";
    if (buffer && size > 0) {
        const size_t n = std::min(all.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(all.size());
}

} // namespace standin
