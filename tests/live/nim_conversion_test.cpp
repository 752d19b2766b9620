// Text conversions and JSON conventions of the IM wrapper (no library needed).
#include "nim/nim_json.h"
#include "nim/nim_talk.h"
#include "nim/nim_utf.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Converts through nim::UTF8ToUTF16 and records a non-fatal failure if it returns false, but still
// hands back whatever the output holds so the caller's comparison can also fail.
std::u16string to16(const std::string& s)
{
    std::u16string out;
    EXPECT_TRUE(nim::UTF8ToUTF16(s.data(), s.size(), out));
    return out;
}

// Both outputs start non-empty, so passing here shows that an empty input replaces earlier
// contents rather than appending to them.
TEST(NimUtf, EmptyTextConvertsToEmpty)
{
    std::u16string out = u"junk";
    EXPECT_TRUE(nim::UTF8ToUTF16("", 0, out));
    EXPECT_TRUE(out.empty());
    std::string back = "junk";
    EXPECT_TRUE(nim::UTF16ToUTF8(u"", 0, back));
    EXPECT_TRUE(back.empty());
}

// One table row: name becomes the test-name suffix, ok is the expected return value, and expected
// is the full output. Every refused row expects u"", so the output must also end up empty on
// failure.
struct Utf8Case
{
    const char* name;
    std::string input;
    bool ok;
    std::u16string expected;
};

class NimUtf8ToUtf16 : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(NimUtf8ToUtf16, ConvertsAsExpected)
{
    const auto& c = GetParam();
    // The prefilled text proves the output is replaced on success and emptied on failure, never
    // left as it was or appended to.
    std::u16string out = u"previous";
    EXPECT_EQ(nim::UTF8ToUTF16(c.input.data(), c.input.size(), out), c.ok);
    EXPECT_EQ(out, c.expected);
}

// The name generator uses each row's name directly, so names must stay unique and use only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, NimUtf8ToUtf16,
    testing::Values(Utf8Case{"ascii", "abc/libnim.so", true, u"abc/libnim.so"},
                    Utf8Case{"two_and_three_bytes", "\xC3\xA9\xE7\xB3\xBB", true, u"\u00E9\u7CFB"},
                    Utf8Case{"four_bytes_become_a_pair", "\xF0\x9F\x98\x80", true, u"\xD83D\xDE00"},
                    // Encoded surrogates are no UTF-8: refused, first, last, in a pair.
                    Utf8Case{"encoded_surrogate_is_refused", "a\xED\xA0\x80z", false, u""},
                    Utf8Case{"last_encoded_surrogate_is_refused", "\xED\xBF\xBF", false, u""},
                    Utf8Case{"low_encoded_surrogate_is_refused", "\xED\xB0\x80", false, u""},
                    Utf8Case{"encoded_pair_is_refused", "\xED\xA0\xBD\xED\xB8\x80", false, u""},
                    Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", true, u"\uD7FF"},
                    Utf8Case{"first_after_surrogates", "\xEE\x80\x80", true, u"\uE000"},
                    Utf8Case{"cut_inside_a_sequence", "ab\xE7\xB3", false, u""},
                    Utf8Case{"lone_trail_byte", "a\x80", false, u""},
                    Utf8Case{"overlong_lead", "\xC0\xAF", false, u""},
                    Utf8Case{"five_byte_sequence", "\xF8\x88\x80\x80\x80", false, u""},
                    Utf8Case{"above_u10ffff", "\xF4\x90\x80\x80", false, u""},
                    Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", true, u"\xDBFF\xDFFF"},
                    Utf8Case{"f4_before_ascii_keeps_nothing", "\xF4" "A\x80\x80", false, u""},
                    Utf8Case{"f0_before_ascii", "\xF0" "A\x80\x80", false, u""},
                    Utf8Case{"e0_before_ascii", "\xE0" "A\x80", false, u""},
                    Utf8Case{"ed_before_ascii", "\xED" "A\x80", false, u""}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// Each group of three adds 4 + 3 + 1 = 8 bytes. With 2334 four-byte, 2333 three-byte and 2333
// one-byte characters, the text is 18668 bytes and the expected UTF-16 is 9334 units, long enough
// to be converted in several pieces.
TEST(NimUtf, LongTextConvertsWholeAcrossWorkingBuffers)
{
    // 3-byte and 4-byte characters put buffer edges in the middle of sequences and pairs.
    std::string text;
    std::u16string expected;
    for (int i = 0; i < 7000; ++i) {
        text += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : (i % 3 == 1 ? "\xE7\xB3\xBB" : "x");
        expected += (i % 3 == 0) ? u"\xD83D\xDE00" : (i % 3 == 1 ? u"\u7CFB" : u"x");
    }
    EXPECT_EQ(to16(text), expected);
    std::string back;
    ASSERT_TRUE(nim::UTF16ToUTF8(expected.data(), expected.size(), back));
    EXPECT_EQ(back, text);
}

// A high surrogate with nothing after it makes the string wrapper fail and empty its output. The
// low-level call reports sourceExhausted rather than sourceIllegal, after writing only the one
// byte for 'a'.
TEST(NimUtf, Utf16HighSurrogateAtEndIsSourceExhausted)
{
    const char16_t source[] = {u'a', 0xD83D};
    std::string out = "x";
    EXPECT_FALSE(nim::UTF16ToUTF8(source, 2, out));
    EXPECT_TRUE(out.empty());

    using namespace nim::utf;
    const UTF16* s = source;
    UTF8 buffer[8];
    UTF8* t = buffer;
    EXPECT_EQ(ConvertUTF16toUTF8(&s, source + 2, &t, buffer + 8, strictConversion), sourceExhausted);
    EXPECT_EQ(t - buffer, 1);
}

// 0xDC00 is a low surrogate with no high one before it. Strict mode stops with the source pointer
// on that unit (source + 1). Lenient mode writes EF BF BD, the UTF-8 form of U+FFFD, and goes on
// to 'b'.
TEST(NimUtf, StrictStopsAtUnpairedSurrogateLenientReplaces)
{
    using namespace nim::utf;
    const UTF16 source[] = {u'a', 0xDC00, u'b'};
    UTF8 buffer[16];
    const UTF16* s = source;
    UTF8* t = buffer;
    EXPECT_EQ(ConvertUTF16toUTF8(&s, source + 3, &t, buffer + 16, strictConversion), sourceIllegal);
    EXPECT_EQ(s, source + 1);

    s = source;
    t = buffer;
    EXPECT_EQ(ConvertUTF16toUTF8(&s, source + 3, &t, buffer + 16, lenientConversion), conversionOK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(t - buffer)), "a\xEF\xBF\xBD" "b");
}

// 'a' fills one of the two target units, and the four-byte character needs a surrogate pair. The
// call therefore reports targetExhausted and leaves the source at the lead byte (source + 1) and
// the target after 'a', so it can be resumed with more room.
TEST(NimUtf, PairThatNoLongerFitsLeavesSourceAtItsStart)
{
    using namespace nim::utf;
    const UTF8 source[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
    UTF16 buffer[2];
    const UTF8* s = source;
    UTF16* t = buffer;
    EXPECT_EQ(ConvertUTF8toUTF16(&s, source + 5, &t, buffer + 2, lenientConversion), targetExhausted);
    EXPECT_EQ(s, source + 1);
    EXPECT_EQ(t, buffer + 1);
}

// 0x110000 is one past the highest code point. Lenient mode writes 1 + 2 + 1 = 4 units, the last
// being U+FFFD. Strict mode stops with s on that element (source + 2).
TEST(NimUtf, Utf32RoundTripAndOutOfRange)
{
    using namespace nim::utf;
    const UTF32 source[] = {0x41, 0x1F600, 0x110000};
    UTF16 wide[8];
    const UTF32* s = source;
    UTF16* t = wide;
    EXPECT_EQ(ConvertUTF32toUTF16(&s, source + 3, &t, wide + 8, lenientConversion), conversionOK);
    ASSERT_EQ(t - wide, 4);
    EXPECT_EQ(wide[3], 0xFFFD);
    s = source;
    t = wide;
    EXPECT_EQ(ConvertUTF32toUTF16(&s, source + 3, &t, wide + 8, strictConversion), sourceIllegal);
    EXPECT_EQ(s, source + 2);

    UTF32 back[4];
    const UTF16* ws = wide;
    UTF32* bt = back;
    // Only the first three units are read back: 'A' and the pair, giving two code points.
    EXPECT_EQ(ConvertUTF16toUTF32(&ws, wide + 3, &bt, back + 4, strictConversion), conversionOK);
    EXPECT_EQ(back[0], 0x41u);
    EXPECT_EQ(back[1], 0x1F600u);

    UTF8 bytes[16];
    const UTF32* s8 = source;
    UTF8* b = bytes;
    // Only the first two code points are encoded. The decode then runs up to b, wherever the
    // encoder stopped, and must yield exactly those two values.
    EXPECT_EQ(ConvertUTF32toUTF8(&s8, source + 2, &b, bytes + 16, strictConversion), conversionOK);
    UTF32 again[4];
    const UTF8* bs = bytes;
    UTF32* at = again;
    EXPECT_EQ(ConvertUTF8toUTF32(&bs, b, &at, again + 4, strictConversion), conversionOK);
    EXPECT_EQ(at - again, 2);
    EXPECT_EQ(again[1], 0x1F600u);
}

TEST(NimUtf, LegalityOfSequences)
{
    using namespace nim::utf;
    const UTF8 ok3[] = {0xE7, 0xB3, 0xBB};
    const UTF8 cut[] = {0xE7, 0xB3};
    EXPECT_TRUE(isLegalUTF8Sequence(ok3, ok3 + 3));
    EXPECT_FALSE(isLegalUTF8Sequence(cut, cut + 2));
    EXPECT_FALSE(isLegalUTF8(ok3, 5));

    // Every lead byte with a second byte below 0x80 (plain ASCII) is illegal,
    // whatever upper bound that lead byte has for its second byte.
    const std::vector<std::pair<std::vector<UTF8>, bool>> cases = {
        {{0xE7, 0xB3, 0xBB}, true},       {{0xE0, 0x80, 0x80}, false},      {{0xE0, 0xA0, 0x80}, true},
        {{0xF0, 0x8F, 0x80, 0x80}, false}, {{0xF0, 0x90, 0x80, 0x80}, true}, {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false}, {{0xF4, 0x41, 0x80, 0x80}, false}, {{0xF4, 0x00, 0x80, 0x80}, false},
        {{0xF4, 0x7F, 0x80, 0x80}, false}, {{0xF0, 0x41, 0x80, 0x80}, false}, {{0xE0, 0x41, 0x80}, false},
        {{0xC3, 0x41}, false},             {{0xC3, 0xA9}, true},             {{0xC1, 0xBF}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false}, {{0x41}, true},                   {{0x80}, false},
        {{0xED, 0xA0, 0x80}, false},       {{0xED, 0xBF, 0xBF}, false},      {{0xED, 0x9F, 0xBF}, true},
        {{0xED, 0x41, 0x80}, false},       {{0xED, 0x80, 0x80}, true},
    };
    // Each row is checked through both entry points, which must agree. SCOPED_TRACE prints the
    // bytes of the row that fails.
    for (const auto& [bytes, legal] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(isLegalUTF8(bytes.data(), static_cast<int>(bytes.size())), legal);
        EXPECT_EQ(isLegalUTF8Sequence(bytes.data(), bytes.data() + bytes.size()), legal);
    }
}

// Keys are written in sorted order whatever the insertion order, with no spaces, and the text ends
// with exactly one newline.
TEST(NimJson, CompactFormHasSortedKeysAndOneNewline)
{
    Json::Value v;
    v["b"] = 1;
    v["a"] = "x y";
    EXPECT_EQ(nim::GetJsonStringWithNoStyled(v), "{\"a\":\"x y\",\"b\":1}\n");
}

// An empty list serializes as "null\n", not "[]". When reading, comments are allowed and
// non-string elements are turned into their text (5 becomes "5", true becomes "true"). Input that
// is not an array, or does not parse, returns false and leaves the cleared list empty.
TEST(NimJson, ListUtilities)
{
    std::string text;
    EXPECT_TRUE(nim::StrListToJsonString({"a", "b"}, text));
    EXPECT_EQ(text, "[\"a\",\"b\"]\n");
    EXPECT_TRUE(nim::StrListToJsonString({}, text));
    EXPECT_EQ(text, "null\n");

    std::list<std::string> list;
    EXPECT_TRUE(nim::JsonStrArrayToList("/* ids */ [\"x\", 5, true]", list));
    EXPECT_EQ(list, (std::list<std::string>{"x", "5", "true"}));
    list.clear();
    EXPECT_FALSE(nim::JsonStrArrayToList("{\"a\":1}", list));
    EXPECT_FALSE(nim::JsonStrArrayToList("not json", list));
    EXPECT_TRUE(list.empty());
    // A null pointer gives an empty string.
    EXPECT_EQ(nim::PCharToString(nullptr), "");
}

// Each reader returns its default (0, empty or false) when the member has the wrong type or does
// not fit. 1e30 fits neither int nor int64, -5 fits no unsigned type, and the string "12" is not
// parsed as a number. The double 1.5 truncates to 1, and the number 7 reads as the string "7".
TEST(NimJson, ReadersTakeWrongTypesAsAbsent)
{
    Json::Value v;
    ASSERT_TRUE(nim::ParseJsonValue(
        "{\"arr\":[1],\"obj\":{},\"neg\":-5,\"big\":1e30,\"str\":\"12\",\"num\":7,\"half\":1.5,\"t\":true}", v));
    using namespace nim::json;
    EXPECT_EQ(to_int(member(v, "arr")), 0);
    EXPECT_EQ(to_uint(member(v, "neg")), 0u);
    EXPECT_EQ(to_int(member(v, "big")), 0);
    EXPECT_EQ(to_int64(member(v, "big")), 0);
    EXPECT_EQ(to_uint64(member(v, "neg")), 0u);
    EXPECT_EQ(to_int(member(v, "str")), 0);
    EXPECT_FALSE(to_bool(member(v, "str")));
    EXPECT_EQ(to_string(member(v, "obj")), "");
    EXPECT_EQ(to_int(member(v, "num")), 7);
    EXPECT_EQ(to_int(member(v, "half")), 1);
    EXPECT_EQ(to_int64(member(v, "num")), 7);
    EXPECT_EQ(to_string(member(v, "num")), "7");
    EXPECT_TRUE(to_bool(member(v, "t")));
    EXPECT_EQ(to_int(member(v, "missing")), 0);
    // Member access on something that is not an object reads as absent.
    EXPECT_TRUE(member(member(v, "arr"), "x").isNull());
}

// rescode and feature are read from the top level, while message fields come from "content". With
// no content, every message field keeps its default.
TEST(NimMessage, ItemWithoutContentKeepsEnvelopeAndDefaults)
{
    nim::IMMessage m;
    ASSERT_TRUE(nim::ParseReceiveMessage(std::string("{\"rescode\":200,\"feature\":3}"), m));
    EXPECT_EQ(m.rescode_, 200);
    EXPECT_EQ(m.feature_, 3u);
    EXPECT_EQ(m.type_, 0u); // read from an absent member
    EXPECT_EQ(m.sender_accid_, "");
}

// force_push_list and server_ext arrive as JSON text inside strings and are parsed. is_force_push
// 2 maps to kTriStateFalse, an absent roam setting stays kTriStateNotSet, and an empty
// push_payload string leaves a null value.
TEST(NimMessage, ItemIsReadFromItsContent)
{
    nim::IMMessage m;
    ASSERT_TRUE(nim::ParseReceiveMessage(
        std::string("{\"rescode\":200,\"feature\":1,\"content\":{\"from_id\":\"5001\",\"from_nick\":\"系统消息\","
                    "\"msg_body\":\"hi\",\"time\":1700000000123,\"msg_type\":0,\"server_msg_id\":99,"
                    "\"resend_flag\":1,\"is_force_push\":2,\"force_push_list\":\"[\\\"a\\\",\\\"b\\\"]\","
                    "\"server_ext\":\"{\\\"k\\\":1}\",\"push_payload\":\"\"}}"),
        m));
    EXPECT_EQ(m.sender_accid_, "5001");
    EXPECT_EQ(m.readonly_sender_nickname_, "系统消息");
    EXPECT_EQ(m.content_, "hi");
    EXPECT_EQ(m.timetag_, 1700000000123LL);
    EXPECT_EQ(m.type_, 0u);
    EXPECT_EQ(m.readonly_server_id_, 99);
    EXPECT_EQ(m.msg_setting_.resend_flag_, nim::kTriStateTrue);
    EXPECT_EQ(m.msg_setting_.is_force_push_, nim::kTriStateFalse);
    EXPECT_EQ(m.msg_setting_.roaming_, nim::kTriStateNotSet);
    EXPECT_EQ(m.msg_setting_.force_push_ids_list_, (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(m.msg_setting_.server_ext_["k"].asInt(), 1);
    EXPECT_TRUE(m.msg_setting_.push_payload_.isNull());
}

// Every mismatched member reads as its default. force_push_list given as a real array instead of a
// string is ignored, and the string "1" for is_force_push reads as kTriStateFalse, not
// kTriStateNotSet.
TEST(NimMessage, MismatchedTypesReadAsDefaults)
{
    nim::IMMessage m;
    ASSERT_TRUE(nim::ParseReceiveMessage(
        std::string("{\"rescode\":\"x\",\"content\":{\"from_id\":[1],\"time\":\"soon\",\"msg_type\":-1,"
                    "\"msg_body\":{\"a\":1},\"force_push_list\":[\"a\"],\"is_force_push\":\"1\"}}"),
        m));
    EXPECT_EQ(m.rescode_, 0);
    EXPECT_EQ(m.sender_accid_, "");
    EXPECT_EQ(m.timetag_, 0);
    EXPECT_EQ(m.type_, 0u);
    EXPECT_EQ(m.content_, "");
    EXPECT_TRUE(m.msg_setting_.force_push_ids_list_.empty());
    EXPECT_EQ(m.msg_setting_.is_force_push_, nim::kTriStateFalse);
}

// With nothing set, v stays null. Afterwards an empty push_payload object and the unset
// resend_flag are left out, and is_force_push 2 is written as 0. server_ext and force_push_list
// are written as compact JSON strings with their trailing newline, and roaming_ is written under
// "roam_msg".
TEST(NimMessage, SettingsWriteOnlyWhatIsSet)
{
    nim::MessageOptions o;
    Json::Value v;
    o.ToJsonValue(v);
    EXPECT_TRUE(v.isNull()); // nothing set, nothing written

    o.push_payload_ = Json::Value(Json::objectValue);
    o.server_ext_["k"] = 1;
    o.is_force_push_ = static_cast<nim::TriState>(2);
    o.anti_spam_enable_ = nim::kTriStateTrue;
    o.force_push_ids_list_ = {"a"};
    o.roaming_ = nim::kTriStateFalse;
    o.ToJsonValue(v);
    EXPECT_FALSE(v.isMember("push_payload"));
    EXPECT_FALSE(v.isMember("resend_flag"));
    EXPECT_EQ(v["server_ext"].asString(), "{\"k\":1}\n");
    EXPECT_EQ(v["is_force_push"].asInt(), 0);
    EXPECT_EQ(v["anti_spam_enable"].asInt(), 1);
    EXPECT_EQ(v["force_push_list"].asString(), "[\"a\"]\n");
    EXPECT_EQ(v["roam_msg"].asInt(), 0);
}

// The envelope fields rescode and feature are not serialized. The default type comes out as 1000,
// server_msg_id is written even though it was never set, and the text is in compact form.
TEST(NimMessage, ToJsonStringLeavesOutEnvelope)
{
    nim::IMMessage m;
    m.rescode_ = 200;
    m.feature_ = 2;
    m.sender_accid_ = "5001";
    m.content_ = "body";
    const std::string text = m.ToJsonString();
    Json::Value v;
    ASSERT_TRUE(nim::ParseJsonValue(text, v));
    EXPECT_FALSE(v.isMember("rescode"));
    EXPECT_FALSE(v.isMember("feature"));
    EXPECT_EQ(v["from_id"].asString(), "5001");
    EXPECT_EQ(v["msg_type"].asUInt(), 1000u);
    EXPECT_TRUE(v.isMember("server_msg_id"));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find(' '), std::string::npos);
}

// Attachment parsers check type_ first: type 1 is accepted by the image reader and refused by the
// file reader. An attachment that is not a JSON object is refused even with the right type.
TEST(NimMessage, AttachmentReadersCheckTheType)
{
    nim::IMMessage m;
    m.type_ = 1;
    m.attach_ = "{\"name\":\"a.png\",\"size\":12}";
    nim::IMFile f;
    EXPECT_TRUE(nim::Talk::ParseImageMessageAttach(m, f));
    EXPECT_EQ(f.display_name_, "a.png");
    EXPECT_EQ(f.size_, 12);
    EXPECT_FALSE(nim::Talk::ParseFileMessageAttach(m, f));
    m.attach_ = "[1]";
    EXPECT_FALSE(nim::Talk::ParseImageMessageAttach(m, f));

    // The built message uses "acc" both as to_accid and as talk_id, and its time is the last
    // argument, 5.
    const std::string built = nim::Talk::CreateLocationMessage("acc", 0, "cid", nim::IMLocation{"here"}, {}, 5);
    Json::Value v;
    ASSERT_TRUE(nim::ParseJsonValue(built, v));
    nim::IMMessage parsed;
    // Parsing an empty object resets parsed to defaults before only type and attachment are copied
    // from the built message.
    nim::ParseReceiveMessage(Json::Value(Json::objectValue), parsed);
    parsed.type_ = v["msg_type"].asUInt();
    parsed.attach_ = v["msg_attach"].asString();
    nim::IMLocation loc;
    EXPECT_TRUE(nim::Talk::ParseLocationMessageAttach(parsed, loc));
    EXPECT_EQ(loc.title_, "here");
    EXPECT_EQ(v["to_accid"].asString(), "acc");
    EXPECT_EQ(v["talk_id"].asString(), "acc");
    EXPECT_EQ(v["time"].asInt64(), 5);
}

} // namespace
