// The common query, the device signature and the reply de-scrambling.
#include "api/common_query.h"
#include "api/current_user.h"
#include "api_support.h"
#include "foundation/device.h"
#include "foundation/md5.h"
#include "foundation/session.h"
#include "foundation/win_utils.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <random>
#include <vector>

namespace api = web::korrin::api;

namespace {

// The service's scrambling: each plain byte XORed with the previous scrambled
// byte (0xA6 first), then rotated left by 3 bits.
std::string scramble(const std::string& plain)
{
    std::string out(plain.size(), '\0');
    // Each scrambled byte becomes the chain for the next one, so every output byte depends on the
    // one before it.
    unsigned char chain = 0xA6;
    for (size_t i = 0; i < plain.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(plain[i]) ^ chain;
        // An 8-bit rotation: x = 0x01 gives 0x08, x = 0x80 gives 0x04.
        const unsigned char s = static_cast<unsigned char>((x << 3) | (x >> 5));
        out[i] = static_cast<char>(s);
        chain = s;
    }
    return out;
}

// Splits on '&', then at the first '=' only, so a value keeps any later '='; a pair without '='
// gets an empty value. Because the loop runs while start <= size, "" gives one empty pair and
// "a=1&" gives ("a","1") and ("","").
std::vector<std::pair<std::string, std::string>> split_query(const std::string& q)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string::npos)
            end = q.size();
        const std::string pair = q.substr(start, end - start);
        const size_t eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

class CommonQuery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::write_service_ini({});
        api::current_user::set(web::korrin::model::user());
        util::session::instance().set_sid("");
    }
    void TearDown() override
    {
        api::current_user::set(web::korrin::model::user());
        util::session::instance().set_sid("");
    }
};

} // namespace

// Before log-in the query has exactly ten keys in a fixed order, with toid "0" and token and sid
// empty.
TEST_F(CommonQuery, KeysInOrderBeforeLogIn)
{
    const auto pairs = split_query(api::common_query());
    const std::vector<std::string> keys = {"toid", "token", "sid", "cv", "dev", "sign", "conn", "osversion", "cid", "debug"};
    ASSERT_EQ(pairs.size(), keys.size()) << api::common_query();
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(pairs[i].first, keys[i]);
    EXPECT_EQ(pairs[0].second, "0");
    EXPECT_EQ(pairs[1].second, "");
    EXPECT_EQ(pairs[2].second, "");
    EXPECT_EQ(pairs[3].second, "dorod_1.0.0-17121915");
    EXPECT_EQ(pairs[4].second, util::win::device::uuid(true));
    EXPECT_EQ(pairs[4].second.size(), 36u);
    EXPECT_EQ(pairs[6].second, "ethernet");
    EXPECT_EQ(pairs[8].second, "1");
    EXPECT_EQ(pairs[9].second, "1");
    // rfind with position 0 only checks a prefix: the query must start with this literal text.
    EXPECT_EQ(api::common_query().rfind("toid=0&token=&sid=&cv=dorod_1.0.0-17121915&dev=", 0), 0u);
}

// Values set after an earlier call must show up, so the query is built from the user and session
// at each call.
TEST_F(CommonQuery, ReadsUserAndSessionAtEveryCall)
{
    web::korrin::model::user u;
    u.uid = 4711;
    api::current_user::set(u);
    util::session::instance().set_sid("abcDEF123");
    const auto pairs = split_query(api::common_query());
    EXPECT_EQ(pairs[0].second, "4711");
    EXPECT_EQ(pairs[2].second, "abcDEF123");
    EXPECT_EQ(api::current_user::get().uid, 4711);
    // Both ways of reading the current user give the same object.
    EXPECT_EQ(&api::current_user::get(), &api::current_user::instance().get());
}

TEST_F(CommonQuery, ValuesArePercentEncoded)
{
    // A session id with characters that would end or split the query.
    util::session::instance().set_sid("a b&c=d?e#f/%+\xE4\xB8\xAD");
    const auto pairs = split_query(api::common_query());
    ASSERT_EQ(pairs.size(), 10u);
    // Each reserved byte, and each byte of the multi-byte sequence, becomes %XX with upper-case
    // hex digits.
    EXPECT_EQ(pairs[2].second, "a%20b%26c%3Dd%3Fe%23f%2F%25%2B%E4%B8%AD");
    // Unreserved characters stay as they are; everything decodes back.
    EXPECT_EQ(api::encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(api::encode(""), "");
    // All 256 byte values must come back unchanged through Qt's percent decoding.
    const std::string all = [] { std::string s; for (int c = 0; c < 256; ++c) s += char(c); return s; }();
    EXPECT_EQ(QByteArray::fromPercentEncoding(QByteArray::fromStdString(api::encode(all))).toStdString(), all);
    // The Windows tag of a system it cannot name ("win_?") is sent encoded.
    EXPECT_EQ(pairs[7].second, api::encode(util::win::version_name(true)));
}

TEST_F(CommonQuery, SignIsTheMd5OfUuidAndSalt)
{
    const std::string uuid = util::win::device::uuid(true);
    // SetUp wrote an empty service.ini, so this checks against the salt used when the file has
    // none.
    const std::string expected = util::md5::hex(uuid + "kq47!@^(p+=b93");
    EXPECT_EQ(api::make_sign(), expected);
    EXPECT_EQ(api::sign(), expected);
    EXPECT_EQ(api::sign().size(), 32u);
    EXPECT_EQ(api::sign().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(split_query(api::common_query())[5].second, expected);
    // Repeated calls give the same text.
    EXPECT_EQ(api::sign(), api::sign());
    // The salt comes from service.ini.
    apitest::write_service_ini({{"api/device_salt", "other-salt"}});
    // make_sign recomputes with the salt the reloaded file gives.
    EXPECT_EQ(api::make_sign(), util::md5::hex(uuid + "other-salt"));
}

TEST_F(CommonQuery, MakeUrlSeparator)
{
    const std::string q = api::common_query();
    // A '?' is added only when the URL has none; otherwise '&', even after an empty value such as
    // "sid=".
    EXPECT_EQ(api::make_url("http://h/p"), "http://h/p?" + q);
    EXPECT_EQ(api::make_url("http://h/common/setting/pc?sid="), "http://h/common/setting/pc?sid=&" + q);
    EXPECT_EQ(api::make_url("http://h/x?page=2"), "http://h/x?page=2&" + q);
}

TEST_F(CommonQuery, LoggableUrlHasNoQueryValues)
{
    util::session::instance().set_sid("secret-session");
    const std::string url = api::make_url("http://h:1/user/info/get");
    // Everything from '?' on is dropped, session id included.
    EXPECT_EQ(api::loggable(url), "http://h:1/user/info/get");
    EXPECT_EQ(api::loggable(url).find("secret"), std::string::npos);
    EXPECT_EQ(api::loggable("http://h/p"), "http://h/p");
}

TEST(Descramble, PlainAndEmptyPassUnchanged)
{
    EXPECT_EQ(api::descramble(""), "");
    // Bodies that start with '{' pass untouched whether or not they are valid JSON, and so does an
    // empty body.
    EXPECT_EQ(api::descramble("{\"code\":0}"), "{\"code\":0}");
    EXPECT_EQ(api::descramble("{not json"), "{not json");
}

TEST(Descramble, UndoesTheServiceScrambling)
{
    const std::vector<std::string> plains = {
        "{\"code\":0,\"message\":\"\",\"data\":{}}",
        "[1,2,3]",
        std::string("\x00\xff\x80\x01", 4),
        "\xE7\xBD\x91\xE7\xBB\x9C",
    };
    for (const std::string& plain : plains) {
        const std::string scrambled = scramble(plain);
        // A scrambled body whose first byte is '{' would be taken as plain text, so those cases
        // cannot be checked here.
        if (scrambled[0] == '{')
            continue; // would pass through; the service never sends such a body
        const std::string out = api::descramble(scrambled);
        // De-scrambling keeps the length, byte for byte.
        EXPECT_EQ(out.size(), scrambled.size());
        EXPECT_EQ(out, plain);
        EXPECT_EQ(api::descramble(scrambled), out); // no hidden state
    }
    // One known vector: 0x7B ("{") XOR 0xA6 = 0xDD, rotated left by 3 = 0xEE.
    EXPECT_EQ(scramble("{"), "\xEE");
    EXPECT_EQ(api::descramble("\xEE"), "{");
}

TEST(Descramble, ACorruptByteDamagesOnlyItselfAndTheNext)
{
    const std::string plain = "{\"code\":0,\"message\":\"hello\",\"data\":{\"list\":[1,2,3]}}";
    std::string scrambled = scramble(plain);
    ASSERT_NE(scrambled[0], '{');
    // Plain byte i comes only from scrambled bytes i and i-1 (rotate right by 3, then XOR with the
    // byte before), so corrupting byte 10 spoils plain bytes 10 and 11 and leaves byte 12 on
    // intact.
    const size_t at = 10;
    scrambled[at] = static_cast<char>(scrambled[at] ^ 0x5A);
    const std::string out = api::descramble(scrambled);
    ASSERT_EQ(out.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i == at || i == at + 1)
            EXPECT_NE(out[i], plain[i]) << i;
        else
            EXPECT_EQ(out[i], plain[i]) << i;
    }
}

TEST(Descramble, RandomBodiesRoundTrip)
{
    // A fixed seed gives the same 50 bodies on every run.
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n) {
        // Lengths run from 1 to 300, so scrambled[0] always exists.
        std::string plain(rng() % 300 + 1, '\0');
        for (char& c : plain)
            c = static_cast<char>(rng());
        const std::string scrambled = scramble(plain);
        if (scrambled[0] == '{')
            continue;
        EXPECT_EQ(api::descramble(scrambled), plain);
    }
}
