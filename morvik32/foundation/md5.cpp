#include "md5.h"

#include <cstring>

namespace util::md5 {
namespace {

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
inline std::uint32_t rotl(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

inline std::uint32_t load32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline void store32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

const std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
const int S[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

} // namespace

void init(context* ctx)
{
    ctx->a = 0x67452301;
    ctx->b = 0xefcdab89;
    ctx->c = 0x98badcfe;
    ctx->d = 0x10325476;
    ctx->lo = 0;
    ctx->hi = 0;
}

const unsigned char* transform(context* ctx, const void* data, unsigned long size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
    // Whole blocks only: a trailing partial block is the caller's to keep.
    for (; size >= 64; size -= 64) {
        std::uint32_t X[16];
        for (int i = 0; i < 16; ++i)
            X[i] = load32(p + i * 4);
        const std::uint32_t sa = a, sb = b, sc = c, sd = d;
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) { f = F(b, c, d); g = i; }
            else if (i < 32) { f = G(b, c, d); g = (5 * i + 1) % 16; }
            else if (i < 48) { f = H(b, c, d); g = (3 * i + 5) % 16; }
            else { f = I(b, c, d); g = (7 * i) % 16; }
            const std::uint32_t next = b + rotl(a + f + K[i] + X[g], S[i]);
            a = d; d = c; c = b; b = next;
        }
        a += sa; b += sb; c += sc; d += sd;
        p += 64;
    }
    ctx->a = a; ctx->b = b; ctx->c = c; ctx->d = d;
    return p;
}

void update(context* ctx, const void* data, unsigned long size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const std::uint32_t saved_lo = ctx->lo;
    if ((ctx->lo = (saved_lo + size) & 0x1fffffff) < saved_lo)
        ctx->hi++;
    ctx->hi += static_cast<std::uint32_t>(static_cast<unsigned long long>(size) >> 29);

    const unsigned long used = saved_lo & 0x3f;
    if (used) {
        const unsigned long free = 64 - used;
        if (size < free) {
            std::memcpy(&ctx->buffer[used], p, size);
            return;
        }
        std::memcpy(&ctx->buffer[used], p, free);
        p += free;
        size -= free;
        transform(ctx, ctx->buffer, 64);
    }
    if (size >= 64) {
        p = transform(ctx, p, size & ~0x3fUL);
        size &= 0x3f;
    }
    std::memcpy(ctx->buffer, p, size);
}

void final(unsigned char digest[16], context* ctx)
{
    unsigned long used = ctx->lo & 0x3f;
    ctx->buffer[used++] = 0x80;
    unsigned long free = 64 - used;
    if (free < 8) {
        std::memset(&ctx->buffer[used], 0, free);
        transform(ctx, ctx->buffer, 64);
        used = 0;
        free = 64;
    }
    std::memset(&ctx->buffer[used], 0, free - 8);
    ctx->lo <<= 3;
    store32(&ctx->buffer[56], ctx->lo);
    store32(&ctx->buffer[60], ctx->hi);
    transform(ctx, ctx->buffer, 64);
    store32(&digest[0], ctx->a);
    store32(&digest[4], ctx->b);
    store32(&digest[8], ctx->c);
    store32(&digest[12], ctx->d);
    *ctx = context{};
}

std::string hex(const std::string& data)
{
    context ctx;
    init(&ctx);
    update(&ctx, data.data(), static_cast<unsigned long>(data.size()));
    unsigned char digest[16];
    final(digest, &ctx);
    static const char digits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 0xf];
    }
    return out;
}

} // namespace util::md5
