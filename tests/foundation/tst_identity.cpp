#include "foundation/device.h"
#include "foundation/md5.h"
#include "platform/identity.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {

TEST(Md5, Rfc1321Suite)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(util::md5::hex(in), out) << in;
}

TEST(Md5, PiecewiseEqualsWhole)
{
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += char(i * 7 + 3);
    const std::string whole = util::md5::hex(data);
    // Piece sizes that cross and fill block boundaries in different ways.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        util::md5::context ctx;
        util::md5::init(&ctx);
        for (size_t off = 0; off < data.size(); off += piece)
            util::md5::update(&ctx, data.data() + off, static_cast<unsigned long>(std::min(piece, data.size() - off)));
        unsigned char digest[16];
        util::md5::final(digest, &ctx);
        std::string hex;
        char buf[3];
        for (unsigned char b : digest) {
            snprintf(buf, sizeof buf, "%02x", b);
            hex += buf;
        }
        EXPECT_EQ(hex, whole) << "piece " << piece;
    }
}

TEST(Md5, TransformTakesOnlyWholeBlocks)
{
    // The block function is public: sizes that are no multiple of 64 must
    // neither read past the input nor loop on.
    struct Case { unsigned long size; unsigned long consumed; };
    const Case cases[] = {{0, 0}, {1, 0}, {63, 0}, {64, 64}, {100, 64}, {128, 128}, {191, 128}};
    std::vector<unsigned char> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 13 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Exactly `size` bytes of its own, so a read past the end is seen
        // under the address sanitizer too.
        std::vector<unsigned char> input(data.begin(), data.begin() + long(c.size));
        util::md5::context ctx, whole;
        util::md5::init(&ctx);
        util::md5::init(&whole);
        const unsigned char* end = util::md5::transform(&ctx, input.data(), c.size);
        EXPECT_EQ(end - input.data(), long(c.consumed));
        if (c.consumed)
            util::md5::transform(&whole, data.data(), c.consumed);
        EXPECT_EQ(std::make_tuple(ctx.a, ctx.b, ctx.c, ctx.d), std::make_tuple(whole.a, whole.b, whole.c, whole.d));
    }
}

class Uuid : public ::testing::Test
{
protected:
    void TearDown() override { util::win::device::set_query({}); }
};

TEST_F(Uuid, CachesAndRequeries)
{
    std::atomic<int> calls{0};
    util::win::device::set_query([&] {
        ++calls;
        return std::string("ABCDEF01-2345-6789-ABCD-EF0123456789");
    });
    EXPECT_EQ(util::win::device::uuid(false), "ABCDEF01-2345-6789-ABCD-EF0123456789"); // case kept
    EXPECT_EQ(util::win::device::uuid(true), "ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(calls, 1);
    util::win::device::uuid(false);
    EXPECT_EQ(calls, 2);
}

TEST_F(Uuid, SlowQueryGivesEmptyWithinTheLimitAndIsAskedAgain)
{
    std::atomic<int> calls{0};
    util::win::device::set_query([&] {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        return std::string("11111111-2222-3333-4444-555555555555");
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(util::win::device::uuid(false), "");
    // Given up at the limit; waiting for the query would take its 6000 ms.
    // The margin above the limit is wide: a loaded machine wakes late.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_GE(timer.elapsed(), 1900);

    util::win::device::set_query([&] {
        ++calls;
        return std::string("11111111-2222-3333-4444-555555555555");
    });
    EXPECT_EQ(util::win::device::uuid(true), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(calls, 2);
}

TEST_F(Uuid, ThrowingQueryGivesEmpty)
{
    util::win::device::set_query([]() -> std::string { throw std::runtime_error("wmi"); });
    EXPECT_EQ(util::win::device::uuid(false), "");
}

TEST(UuidQuery, IsAKeyedHashNeverTheRawMachineId)
{
    const std::string id = util::win::device::query_uuid();
    EXPECT_EQ(id.size(), 36u);
    const std::string raw = platform::identity::machine_id();
    if (raw.empty()) {
        EXPECT_EQ(id, util::win::device::kDefaultUuid);
        return;
    }
    static const QRegularExpression shape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(shape.match(QString::fromStdString(id)).hasMatch()) << id;
    std::string rawHex;
    for (char c : raw)
        if (c != '-')
            rawHex += char(std::tolower(static_cast<unsigned char>(c)));
    std::string idHex;
    for (char c : id)
        if (c != '-')
            idHex += c;
    EXPECT_NE(idHex, rawHex.substr(0, 32));
    EXPECT_EQ(util::win::device::query_uuid(), id); // stable
}

TEST(UuidQuery, FormatTakesSixteenBytes)
{
    std::string bytes;
    for (int i = 0; i < 32; ++i)
        bytes += char(i);
    EXPECT_EQ(util::win::device::format_uuid(bytes), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

} // namespace
