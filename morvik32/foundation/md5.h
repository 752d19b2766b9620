#pragma once
// MD5 message digest (RFC 1321).
#include <cstdint>
#include <string>

namespace util::md5 {

struct context
{
    std::uint32_t lo = 0, hi = 0;
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    unsigned char buffer[64] = {};
};

void init(context* ctx);
void update(context* ctx, const void* data, unsigned long size);
void final(unsigned char digest[16], context* ctx);
// Runs the block function over the whole 64-byte blocks of the input (a
// trailing partial block is left alone); returns the end of what it consumed.
const unsigned char* transform(context* ctx, const void* data, unsigned long size);

// Lower-case hexadecimal digest of a byte string (32 characters).
std::string hex(const std::string& data);

} // namespace util::md5
