// The JSON value of the replies: its reading rules are what every record
// parser relies on.
#include "api/json/json.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using korrin::json::Json;

namespace {

// Reports any parse error as a test failure but still returns the value, so one bad text does not
// stop the remaining cases.
Json parse_ok(const std::string& text)
{
    std::string err;
    Json j = Json::parse(text, err);
    EXPECT_TRUE(err.empty()) << text << ": " << err;
    return j;
}

} // namespace

TEST(Json, IntValueTruncatesTowardZero)
{
    struct Case { const char* text; int expected; };
    // The cases pin the rounding rule: the fraction is dropped for either sign, so -0.9 gives 0,
    // not -1. Exponent forms count as numbers too, as 1e2 shows.
    const std::vector<Case> cases = {
        {"1.5", 1},      {"0.9", 0},        {"-1.5", -1},        {"-0.9", 0},        {"42", 42},
        {"-7", -7},      {"1e2", 100},      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        // Out of range: held at the ends of int rather than wrapped.
        {"1e300", INT_MAX}, {"-1e300", INT_MIN}, {"9223372036854775807", INT_MAX},
        {"18446744073709551615", INT_MAX}, {"-9223372036854775808", INT_MIN},
        // Other types read as 0.
        {"\"12\"", 0},   {"true", 0},       {"null", 0},         {"[1]", 0},         {"{\"a\":1}", 0},
    };
    for (const Case& c : cases) {
        // Each text is wrapped as the value of "v" inside an object, so member values are tested
        // rather than top-level ones.
        const Json j = parse_ok(std::string("{\"v\":") + c.text + "}");
        EXPECT_EQ(j["v"].int_value(), c.expected) << c.text;
    }
}

TEST(Json, AccessorsOfOtherTypesGiveZeroValues)
{
    // One member of each JSON type, so that every accessor can be tried on a value of the wrong
    // type.
    const Json j = parse_ok(R"({"n":2.5,"s":"text","b":true,"a":[1,"x"],"o":{"k":"v"},"z":null})");
    // number_value, bool_value, string_value, is_* for each member
    EXPECT_DOUBLE_EQ(j["n"].number_value(), 2.5);
    EXPECT_EQ(j["n"].string_value(), "");
    EXPECT_FALSE(j["n"].bool_value());
    EXPECT_TRUE(j["n"].is_number());

    EXPECT_EQ(j["s"].string_value(), "text");
    EXPECT_EQ(j["s"].number_value(), 0);
    EXPECT_FALSE(j["s"].bool_value());
    EXPECT_TRUE(j["s"].is_string());

    EXPECT_TRUE(j["b"].bool_value());
    EXPECT_EQ(j["b"].int_value(), 0);
    EXPECT_EQ(j["b"].string_value(), "");

    EXPECT_TRUE(j["a"].is_array());
    EXPECT_EQ(j["a"].array_items().size(), 2u);
    EXPECT_EQ(j["a"][1].string_value(), "x");
    // Indexing past the end of an array, or indexing an array with a key, gives null rather than
    // throwing.
    EXPECT_TRUE(j["a"][2].is_null());
    EXPECT_TRUE(j["a"]["k"].is_null());
    EXPECT_TRUE(j["a"].object_items().empty());

    EXPECT_TRUE(j["o"].is_object());
    EXPECT_EQ(j["o"]["k"].string_value(), "v");
    EXPECT_TRUE(j["o"][0].is_null());
    EXPECT_TRUE(j["o"].array_items().empty());
    ASSERT_EQ(j["o"].object_items().size(), 1u);
    EXPECT_EQ(j["o"].object_items().at("k").string_value(), "v");

    EXPECT_TRUE(j["z"].is_null());
    // Missing keys, keys of another case, member access on non-objects.
    EXPECT_TRUE(j["missing"].is_null());
    EXPECT_TRUE(j["N"].is_null());
    // Chained lookups through non-objects stay null at every step, so a deep path needs no checks
    // in between.
    EXPECT_TRUE(j["s"]["x"]["y"].is_null());
    EXPECT_EQ(j["missing"]["deeper"].int_value(), 0);
    EXPECT_EQ(j["missing"].string_value(), "");
}

TEST(Json, ParseErrorsGiveNullAndAReason)
{
    // Covers empty and blank texts, an HTML page, truncation, trailing data, single quotes,
    // leading zeros and trailing commas. Raw control characters, comments and an embedded NUL byte
    // are also rejected. The nesting case is 201 levels deep, one past the limit.
    const std::vector<std::string> bad = {
        "", "   ", "<html><body>502 Bad Gateway</body></html>", "{", "{\"code\":0,", "{\"a\":1}}",
        "{\"a\":1} trailing", "{'a':1}", "{\"a\":01}", "{\"a\":1,}", "[1,2", "nul", "{\"a\":\"\x01\"}",
        "{\"a\": /* c */ 1}", std::string("{\"a\":1}\0", 8),
        std::string(201, '[') + std::string(201, ']'), // deeper than replies may nest
    };
    for (const std::string& text : bad) {
        std::string err;
        const Json j = Json::parse(text, err);
        EXPECT_TRUE(j.is_null()) << text;
        EXPECT_FALSE(err.empty()) << text;
        // Even a failed parse can be indexed, and its code reads as 0.
        EXPECT_EQ(j["code"].int_value(), 0);
    }
    // Nesting up to the limit is fine.
    std::string err;
    // 200 levels is exactly the limit, one below the rejected case above.
    EXPECT_TRUE(Json::parse(std::string(200, '[') + std::string(200, ']'), err).is_array()) << err;
    // Brackets inside strings do not count.
    EXPECT_EQ(parse_ok("{\"s\":\"" + std::string(500, '[') + "\"}")["s"].string_value().size(), 500u);
}

TEST(Json, TopLevelValuesAndWhitespace)
{
    EXPECT_EQ(parse_ok(" 7 ").int_value(), 7);
    // Escapes are written out as UTF-8 bytes. The last case joins a surrogate pair into one
    // four-byte character.
    EXPECT_EQ(parse_ok("\"a\\u00e9\\n\"").string_value(), "a\xC3\xA9\n");
    EXPECT_TRUE(parse_ok("null").is_null());
    EXPECT_TRUE(parse_ok("false").is_bool());
    EXPECT_EQ(parse_ok("\"\\ud83d\\ude00\"").string_value(), "\xF0\x9F\x98\x80");
}

TEST(Json, DumpUsesTheCompactFormOfTheRepliesLibrary)
{
    const Json j = parse_ok(R"({"b":[1,2.5,"x\"y",true,null],"a":{"k":-3},"c":"\u2028\n"})");
    EXPECT_EQ(j.dump(), "{\"a\": {\"k\": -3}, \"b\": [1, 2.5, \"x\\\"y\", true, null], \"c\": \"\\u2028\\n\"}");
    EXPECT_EQ(Json().dump(), "null");
    EXPECT_EQ(Json(Json::object{{"n", 3}, {"s", "t"}}).dump(), "{\"n\": 3, \"s\": \"t\"}");
    EXPECT_EQ(Json(Json::array{Json(1.5), Json(false), Json()}).dump(), "[1.5, false, null]");
    // Round trip.
    EXPECT_EQ(parse_ok(j.dump()), j);
}

TEST(Json, ValuesBuiltInCodeReadLikeParsedOnes)
{
    const Json o = Json::object{{"i", 3}, {"d", 3.7}, {"s", "x"}, {"a", Json::array{1, 2}}};
    EXPECT_EQ(o["i"].int_value(), 3);
    EXPECT_EQ(o["d"].int_value(), 3);
    EXPECT_EQ(o["s"].string_value(), "x");
    EXPECT_EQ(o["a"][1].int_value(), 2);
    EXPECT_TRUE(Json(nullptr).is_null());
    EXPECT_EQ(Json(std::string("q")).string_value(), "q");
    // Numbers compare by value, so 1 and 1.0 are equal. A number never equals a string, and null
    // never equals 0.
    EXPECT_EQ(Json(1), Json(1.0));
    EXPECT_NE(Json(1), Json("1"));
    EXPECT_NE(Json(), Json(0));
    EXPECT_EQ(Json(), Json(nullptr));
}

TEST(Json, ChildViewsOutliveTheirParent)
{
    Json child;
    {
        const Json root = parse_ok(R"({"data":{"list":["a","b"]}})");
        // The child is taken from a chain of lookups while root is alive and read after root's
        // scope ends. Indexed values must therefore stand on their own.
        child = root["data"]["list"];
    }
    ASSERT_TRUE(child.is_array());
    EXPECT_EQ(child[1].string_value(), "b");
}

TEST(Json, HasShape)
{
    const Json j = parse_ok(R"({"code":0,"message":"m"})");
    std::string err;
    // has_shape checks that each named key is present with the given type, and writes a reason to
    // err when one is not.
    EXPECT_TRUE(j.has_shape({{"code", Json::NUMBER}, {"message", Json::STRING}}, err)) << err;
    EXPECT_FALSE(j.has_shape({{"data", Json::OBJECT}}, err));
    EXPECT_FALSE(err.empty());
    // A value that is not an object fails even when no keys are asked for.
    EXPECT_FALSE(Json(3).has_shape({}, err));
}

TEST(Json, IllFormedUtf8InTextsIsKeptAsBytes)
{
    // The replies' JSON library passes such bytes through; a single bad name
    // must not cost the whole reply.
    struct Case
    {
        const char* name;
        std::string inside; // the text between the quotes
        std::string expected;
    };
    // Kept separately so the private-character cases can build on one well-formed four-byte
    // sequence.
    const std::string highest_private = "\xF4\x8F\xBF\xBF"; // U+10FFFF, well formed
    const std::vector<Case> cases = {
        {"truncated three-byte character", "\xE7\xB3", "\xE7\xB3"},
        {"truncated before more text", "\xE7\xB3\xBB" "ab\xE7\xB3z", "\xE7\xB3\xBB" "ab\xE7\xB3z"},
        {"lone continuation byte", "a\x80" "b", "a\x80" "b"},
        {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        {"F4 before ASCII", "\xF4" "A", "\xF4" "A"},
        {"byte FF", "\xFF\xFE", "\xFF\xFE"},
        {"latin-1 text", "caf\xE9", "caf\xE9"},
        {"well-formed private characters stay", "\xF4\x8F\xBE\x80" + highest_private + "\xF4\x8F\xBE",
         "\xF4\x8F\xBE\x80" + highest_private + "\xF4\x8F\xBE"},
        {"escaped private character", "\\udbff\\udf80|\\udbff\\udfff", "\xF4\x8F\xBE\x80|" + highest_private},
        {"bad byte beside escapes", "\\\"\xE7\\n\\u00e9", "\"\xE7\n\xC3\xA9"},
        {"well formed is unchanged", "\xE7\xB3\xBB\xF0\x9F\x98\x80", "\xE7\xB3\xBB\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes are placed in an array element's value and in a key of the outer object.
        // The number member after them checks that parsing carries on past them.
        const Json j = parse_ok("{\"list\":[{\"name\":\"" + c.inside + "\",\"id\":3}],\"k\xE7" "\":\"" + c.inside +
                                "\"}");
        EXPECT_EQ(j["list"][0]["name"].string_value(), c.expected);
        EXPECT_EQ(j["list"][0]["id"].int_value(), 3);
        EXPECT_EQ(j["k\xE7"].string_value(), c.expected); // keys keep their bytes too
        // Written back out as the same bytes.
        EXPECT_EQ(parse_ok(j.dump()), j);
    }
    // Outside texts such a byte is still no JSON.
    std::string err;
    // The stray byte sits between a number and the closing brace, where no string can hold it, so
    // the parse fails.
    EXPECT_TRUE(Json::parse("{\"a\":1\xE7}", err).is_null());
    EXPECT_FALSE(err.empty());
}
