// Reply records: every key of every record, the reading rules (missing keys,
// other types, truncation, case), validity, and the reply envelope.
#include "api/common_query.h"
#include "api/model/records.h"
#include "api/request.h"
#include "api_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace model = web::korrin::model;
using korrin::json::Json;
using web::korrin::api::qt::detail::begin_response;
using web::korrin::api::qt::detail::result_respnse;
using web::korrin::api::qt::detail::to_response;

namespace {

// JSON type a record member is read as; it selects the sample, expected, other-type and zero texts
// below.
enum Kind { Int, Str, Bool };

// One record member under test: its JSON key, its kind, and a getter that turns the member into
// text so that every kind compares as a string.
template <class R>
struct Field
{
    std::string key;
    Kind kind;
    std::function<std::string(const R&)> get;
};

// The stringized member name doubles as the JSON key, so these macros fit only members named
// exactly as their keys. Members read through a method need a Field written out by hand.
#define INT_FIELD(R, m) Field<R>{#m, Int, [](const R& r) { return std::to_string(r.m); }}
// STR_FIELD returns the member unchanged, so it serves only members that already convert to
// std::string.
#define STR_FIELD(R, m) Field<R>{#m, Str, [](const R& r) { return r.m; }}

// A parse failure becomes a test failure that shows the text, yet the value is still returned.
Json parse(const std::string& text)
{
    std::string err;
    Json j = Json::parse(text, err);
    EXPECT_TRUE(err.empty()) << err << " in " << text;
    return j;
}

template <class R>
R parse_record(const std::string& text)
{
    // Each record type R supplies a nested my_parser whose parse turns a Json value into an R.
    return typename R::my_parser().parse(parse(text));
}

// Sample value of a field (ints as x.9 to show truncation), its expected
// reading, a value of another JSON type, and the zero value.
std::string sample(Kind k, size_t i)
{
    // Ints are written as i*3+1 with ".9" appended, so index 2 gives "7.9" and expected() reads it
    // back as "7". Values differ by index, which proves each member is read from its own key.
    switch (k) {
    case Int: return std::to_string(i * 3 + 1) + ".9";
    case Str: return "\"s" + std::to_string(i) + "\\u00e9\"";
    // Bools are always sampled as true, so the zero value false is told apart from them.
    default: return "true";
    }
}
std::string expected(Kind k, size_t i)
{
    switch (k) {
    case Int: return std::to_string(i * 3 + 1);
    case Str: return "s" + std::to_string(i) + "\xC3\xA9";
    default: return "true";
    }
}
// A value of a JSON type other than the member's: a quoted number for ints, a bare number for
// strings and bools.
std::string other_type(Kind k)
{
    switch (k) {
    case Int: return "\"12\""; // digits in quotes read as 0
    case Str: return "12";
    default: return "1";
    }
}
// The default each member must read as: "0", "false" or the empty string.
std::string zero(Kind k) { return k == Int ? "0" : k == Bool ? "false" : ""; }

template <class R>
std::string object_text(const std::vector<Field<R>>& fields, int replaced, const std::string& replacement,
                        bool drop = false, bool upper = false)
{
    // Every object starts with an unknown key, which parsers must ignore.
    std::string text = "{\"unknownKey\":[1,2,3]";
    for (size_t i = 0; i < fields.size(); ++i) {
        // replaced names the field to alter; -1 matches no index, so every field keeps its sample.
        const bool this_one = int(i) == replaced;
        // With drop, the chosen key is left out entirely.
        if (this_one && drop)
            continue;
        std::string key = fields[i].key;
        // With upper, the chosen key's first letter is raised but its sample value is kept, so
        // only the key's case differs.
        if (this_one && upper)
            key[0] = static_cast<char>(std::toupper(key[0]));
        // replacement is used only for the chosen field, and only when its key case is unchanged.
        text += ",\"" + key + "\":" + (this_one && !upper ? replacement : sample(fields[i].kind, i));
    }
    return text + "}";
}

// Every field is read from its key; a missing key, a key of another case and
// a value of another type each give the zero value and leave the others.
template <class R>
void check_fields(const std::vector<Field<R>>& fields)
{
    // First pass: all keys are present, and each member must read its own expected value.
    const R full = parse_record<R>(object_text(fields, -1, ""));
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].get(full), expected(fields[i].kind, i)) << "key " << fields[i].key;

    // For each field in turn, five damaged objects are built. The damaged field must read its zero
    // value while every other field keeps its expected value, which shows the fields are read
    // independently.
    for (size_t k = 0; k < fields.size(); ++k) {
        const std::vector<std::pair<std::string, R>> variants = {
            {"missing", parse_record<R>(object_text(fields, int(k), "", true))},
            {"other type", parse_record<R>(object_text(fields, int(k), other_type(fields[k].kind)))},
            {"null", parse_record<R>(object_text(fields, int(k), "null"))},
            {"object", parse_record<R>(object_text(fields, int(k), "{\"a\":1}"))},
            {"other case", parse_record<R>(object_text(fields, int(k), "", false, true))},
        };
        for (const auto& [what, r] : variants) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::string want = i == k ? zero(fields[i].kind) : expected(fields[i].kind, i);
                EXPECT_EQ(fields[i].get(r), want) << "key " << fields[i].key << " when " << fields[k].key << " is " << what;
            }
        }
    }
    // Not an object at all: the default record.
    for (const char* text : {"null", "[]", "[{\"uid\":1}]", "\"x\"", "5"}) {
        // Texts that are not objects, including an array holding an object, must give the default
        // record.
        const R r = parse_record<R>(text);
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i].get(r), zero(fields[i].kind)) << fields[i].key << " from " << text;
    }
    // A default-constructed record must hold the same zero values that parsing a non-object gives.
    const R def;
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].get(def), zero(fields[i].kind)) << fields[i].key;
}

// A reply text paired with whether its parsed record should pass is_valid.
struct Validity
{
    std::string json;
    bool valid;
};

template <class R>
void check_validity(const std::vector<Validity>& cases)
{
    for (const Validity& c : cases)
        EXPECT_EQ(parse_record<R>(c.json).is_valid(), c.valid) << c.json;
}

class Records : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picture references in records are turned into addresses with these hosts, so the tests
        // can check exact URLs.
        apitest::write_service_ini({{"hosts/avatar", "http://av.test/a/"}, {"hosts/image", "http://im.test/i/"}});
    }
};

} // namespace

TEST_F(Records, User)
{
    // nickname is read through a method, so its Field is written by hand with that getter.
    std::vector<Field<model::user>> f = {
        INT_FIELD(model::user, uid), INT_FIELD(model::user, gender), INT_FIELD(model::user, authed),
        INT_FIELD(model::user, verified), INT_FIELD(model::user, cid), INT_FIELD(model::user, exp),
        INT_FIELD(model::user, diamond), INT_FIELD(model::user, city), INT_FIELD(model::user, level),
        STR_FIELD(model::user, no),
        Field<model::user>{"nickname", Str, [](const model::user& u) { return u.nickname(); }},
        STR_FIELD(model::user, portrait), STR_FIELD(model::user, mobile),
        STR_FIELD(model::user, weibo), STR_FIELD(model::user, description), STR_FIELD(model::user, verifiedInfo),
        STR_FIELD(model::user, birth), STR_FIELD(model::user, emotion), STR_FIELD(model::user, location),
        STR_FIELD(model::user, country), STR_FIELD(model::user, province), STR_FIELD(model::user, position),
        STR_FIELD(model::user, profession), STR_FIELD(model::user, channel), STR_FIELD(model::user, newPortrait),
        STR_FIELD(model::user, icode),
    };
    check_fields(f);
    // reserved is not in the key list; only its default is checked.
    EXPECT_EQ(model::user().reserved, 0);

    // Picture references are stored as addresses.
    const model::user u = parse_record<model::user>(
        R"({"uid":5,"no":"n","nickname":"小明","portrait":"a:portrait/5.png","newPortrait":"i:x.png",
            "rich":{"coin":12,"fishball":3.5,"coupon":-1}})");
    // The "a:" reference is expanded with the avatar host from SetUp, and the "i:" one with the
    // image host.
    EXPECT_EQ(u.portrait, "http://av.test/a/portrait/5.png");
    EXPECT_EQ(u.get_portrait(), u.portrait);
    EXPECT_EQ(u.newPortrait, "http://im.test/i/x.png");
    EXPECT_EQ(u.nickname(), "小明");
    EXPECT_EQ(u.rich.coin, 12);
    // fishball 3.5 is truncated to 3 like any other int.
    EXPECT_EQ(u.rich.fishball, 3);
    EXPECT_EQ(u.rich.coupon, -1);
    // A full address is kept as it stands, and an unknown prefix on the next line stays as sent.
    EXPECT_EQ(parse_record<model::user>(R"({"portrait":"http://x/y.png"})").portrait, "http://x/y.png");
    EXPECT_EQ(parse_record<model::user>(R"({"portrait":"b:y.png"})").portrait, "b:y.png");
    // A rich sent as an array leaves the nested record at its defaults.
    EXPECT_EQ(parse_record<model::user>(R"({"rich":[1]})").rich.coin, 0);

    // A user passes only with a positive numeric uid and with no, nickname and portrait all
    // non-empty strings. A quoted uid, a numeric no or a missing portrait each fail.
    check_validity<model::user>({
        {R"({"uid":1,"no":"n","nickname":"k","portrait":"p"})", true},
        {R"({"uid":0,"no":"n","nickname":"k","portrait":"p"})", false},
        {R"({"uid":-3,"no":"n","nickname":"k","portrait":"p"})", false},
        {R"({"uid":1,"no":"","nickname":"k","portrait":"p"})", false},
        {R"({"uid":1,"no":7,"nickname":"k","portrait":"p"})", false},
        {R"({"uid":1,"no":"n","nickname":"","portrait":"p"})", false},
        {R"({"uid":1,"no":"n","nickname":"k"})", false},
        {R"({"uid":"1","no":"n","nickname":"k","portrait":"p"})", false},
        {"{}", false},
    });
}

TEST_F(Records, RichSpectatorAndUserInfo)
{
    check_fields<model::rich>({INT_FIELD(model::rich, coin), INT_FIELD(model::rich, fishball),
                               INT_FIELD(model::rich, coupon)});
    // A default rich passes its check.
    EXPECT_TRUE(model::rich().is_valid());

    check_fields<model::spectator>({INT_FIELD(model::spectator, uid), INT_FIELD(model::spectator, exp),
                                    STR_FIELD(model::spectator, nickname), STR_FIELD(model::spectator, portrait),
                                    INT_FIELD(model::spectator, gender), INT_FIELD(model::spectator, verified)});
    // Parsed viewers never pass their own check (the list does not ask them).
    EXPECT_FALSE(parse_record<model::spectator>(R"({"uid":1,"nickname":"a","portrait":"a:b"})").is_valid());

    check_fields<model::user_info>({INT_FIELD(model::user_info, uid), INT_FIELD(model::user_info, no),
                                    STR_FIELD(model::user_info, nickname), STR_FIELD(model::user_info, portrait),
                                    INT_FIELD(model::user_info, gender), INT_FIELD(model::user_info, verified),
                                    INT_FIELD(model::user_info, spoils), INT_FIELD(model::user_info, level)});
    // no is an int member here, so the quoted "123" reads as 0. Unlike in user, the portrait is
    // not expanded into an address.
    const model::user_info ui = parse_record<model::user_info>(R"({"uid":9,"no":"123","nickname":"z","portrait":"a:q"})");
    EXPECT_EQ(ui.no, 0); // a number sent as text
    EXPECT_EQ(ui.get_nickname(), "z");
    EXPECT_EQ(ui.get_portrait(), "a:q"); // stored as sent
    // The check fails even with a positive uid and filled names.
    EXPECT_FALSE(ui.is_valid());

    // The list holds a full item, an item with a truncated uid and a mistyped nickname, and a
    // string. Each still becomes an item, and the string one has default values.
    const model::spec_arr s = parse_record<model::spec_arr>(
        R"({"total":2,"list":[{"uid":1,"nickname":"a"},{"uid":2.5,"nickname":3},"junk"]})");
    EXPECT_EQ(s.total, 2);
    ASSERT_EQ(s.list.items.size(), 3u);
    EXPECT_EQ(s.list.items[1].uid, 2);
    EXPECT_EQ(s.list.items[1].nickname, "");
    EXPECT_EQ(s.list.items[2].uid, 0);
    // spec_arr rejects a negative total; a missing total reads as zero and passes.
    check_validity<model::spec_arr>({{R"({"total":0})", true}, {R"({"total":-1,"list":[]})", false}, {"{}", true}});
    // A list sent as an object gives no items.
    EXPECT_TRUE(parse_record<model::spec_arr>(R"({"total":1,"list":{"uid":1}})").list.items.empty());
}

TEST_F(Records, RoomFamily)
{
    check_fields<model::room>({INT_FIELD(model::room, id), INT_FIELD(model::room, state),
                               INT_FIELD(model::room, stateVer), INT_FIELD(model::room, uid),
                               STR_FIELD(model::room, streamMaster), STR_FIELD(model::room, streamSlave),
                               STR_FIELD(model::room, streamPlayer), STR_FIELD(model::room, stream)});
    check_fields<model::room::user_for_room>({INT_FIELD(model::room::user_for_room, uid),
                                              STR_FIELD(model::room::user_for_room, no),
                                              STR_FIELD(model::room::user_for_room, nickname),
                                              STR_FIELD(model::room::user_for_room, portrait)});
    check_fields<model::wawa_lite>({INT_FIELD(model::wawa_lite, id), STR_FIELD(model::wawa_lite, name),
                                    STR_FIELD(model::wawa_lite, icon), STR_FIELD(model::wawa_lite, pic),
                                    INT_FIELD(model::wawa_lite, flag), INT_FIELD(model::wawa_lite, coin),
                                    INT_FIELD(model::wawa_lite, fishBall), INT_FIELD(model::wawa_lite, coupon)});

    // The nested wawa carries both "fishball" and "fishBall", which shows which key the member
    // reads.
    const model::room r = parse_record<model::room>(
        R"({"id":101,"wawa":{"id":7,"name":"熊","pic":"i:doll/7.png","coin":20,"fishball":9,"fishBall":4},
            "user":{"uid":3,"no":42,"nickname":"p","portrait":"a:x"}})");
    EXPECT_EQ(r.get_wawa().id, 7);
    // get_pic returns the reference as sent, not expanded into an address.
    EXPECT_EQ(r.get_wawa().get_pic(), "i:doll/7.png");
    EXPECT_EQ(r.wawa.fishBall, 4); // "fishBall" exactly, not "fishball"
    EXPECT_EQ(r.get_user().uid, 3);
    EXPECT_EQ(r.get_user().no, ""); // a number where text is expected
    EXPECT_EQ(r.get_user().get_nickname(), "p");
    EXPECT_EQ(r.get_user().get_portrait(), "a:x");
    // A wawa sent as an array and a user sent as a string leave the nested records at their
    // defaults.
    EXPECT_EQ(parse_record<model::room>(R"({"wawa":[{"id":7}],"user":"u"})").wawa.id, 0);
    EXPECT_TRUE(model::room().is_valid());

    // wawa_lite needs a positive id, a non-empty name and a coin of at least zero; coin 0 passes.
    check_validity<model::wawa_lite>({
        {R"({"id":1,"name":"n","coin":0})", true},
        {R"({"id":1,"name":"n","coin":-1})", false},
        {R"({"id":0,"name":"n","coin":5})", false},
        {R"({"id":1,"name":"","coin":5})", false},
    });
    // uid 0.99 truncates to 0 and so fails like a missing uid.
    check_validity<model::room::user_for_room>({{R"({"uid":1})", true}, {R"({"uid":0.99})", false}, {"{}", false}});

    // room_info's user reads no and spoils as numbers, unlike room's user, whose no is text.
    const model::room_info ri = parse_record<model::room_info>(R"({"state":3.2,"user":{"uid":8,"no":77,"spoils":4}})");
    EXPECT_EQ(ri.state, 3);
    EXPECT_EQ(ri.get_user().uid, 8);
    EXPECT_EQ(ri.get_user().no, 77);
    EXPECT_EQ(ri.get_user().spoils, 4);
    EXPECT_TRUE(ri.is_valid());
}

TEST_F(Records, RoomRecordFamily)
{
    // room_record and its nested user and video records each get the full key check.
    check_fields<model::room_record>({STR_FIELD(model::room_record, dateline), INT_FIELD(model::room_record, wawaId),
                                      STR_FIELD(model::room_record, orderId)});
    using UL = model::room_record::user_lite;
    check_fields<UL>({INT_FIELD(UL, uid), INT_FIELD(UL, cid), STR_FIELD(UL, no), STR_FIELD(UL, nickname),
                      INT_FIELD(UL, gender), INT_FIELD(UL, authed), INT_FIELD(UL, verified), STR_FIELD(UL, portrait),
                      INT_FIELD(UL, status)});
    using VL = model::room_record::video_lite;
    check_fields<VL>({INT_FIELD(VL, startTime), STR_FIELD(VL, machineStream), STR_FIELD(VL, livekey),
                      INT_FIELD(VL, duration)});
    const auto rr = parse_record<model::room_record>(
        R"({"orderId":"o1","user":{"uid":4,"nickname":"n","portrait":"a:p"},"video":{"duration":30,"livekey":"k"}})");
    // The nested user and video are read from their own keys, each into its own record.
    EXPECT_EQ(rr.get_user().uid, 4);
    EXPECT_EQ(rr.get_user().get_nickname(), "n");
    EXPECT_EQ(rr.get_user().get_portrait(), "a:p");
    EXPECT_EQ(rr.get_video().duration, 30);
    EXPECT_EQ(rr.get_video().livekey, "k");
    // user_lite passes only with a positive uid. The default room_record and video_lite both pass
    // their checks.
    check_validity<UL>({{R"({"uid":1})", true}, {R"({"uid":0})", false}});
    EXPECT_TRUE(model::room_record().is_valid());
    EXPECT_TRUE(VL().is_valid());

    // model::list reads its items from the "list" key and keeps their order.
    const auto list = parse_record<model::list<model::room_record>>(R"({"list":[{"orderId":"a"},{"orderId":"b"}]})");
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[1].orderId, "b");
}

TEST_F(Records, DollAndSmallRecords)
{
    // The member named fissBall is listed by that name, so check_fields sends its value under the
    // key "fissBall".
    check_fields<model::wawa>({INT_FIELD(model::wawa, id), STR_FIELD(model::wawa, name), STR_FIELD(model::wawa, size),
                               INT_FIELD(model::wawa, flag), STR_FIELD(model::wawa, code), INT_FIELD(model::wawa, coin),
                               INT_FIELD(model::wawa, fissBall), INT_FIELD(model::wawa, coupon),
                               INT_FIELD(model::wawa, recoverCoin), INT_FIELD(model::wawa, exchangeFishball),
                               STR_FIELD(model::wawa, icon), STR_FIELD(model::wawa, pic), STR_FIELD(model::wawa, brand),
                               STR_FIELD(model::wawa, suitAge), STR_FIELD(model::wawa, detailPics),
                               STR_FIELD(model::wawa, filler), STR_FIELD(model::wawa, material)});
    // Neither "fishBall" nor "fishball" fills fissBall.
    EXPECT_EQ(parse_record<model::wawa>(R"({"fishBall":5,"fishball":6})").fissBall, 0);
    EXPECT_TRUE(model::wawa().is_valid());

    check_fields<model::niminfo>({STR_FIELD(model::niminfo, accid), STR_FIELD(model::niminfo, acctoken)});
    // niminfo needs both accid and acctoken.
    check_validity<model::niminfo>({{R"({"accid":"a","acctoken":"t"})", true},
                                    {R"({"accid":"a"})", false},
                                    {R"({"acctoken":"t"})", false}});

    check_fields<model::presignin>({INT_FIELD(model::presignin, status)});
    // The bool member is turned into "true" or "false" text so that it fits check_fields' string
    // comparison.
    check_fields<model::downloadgift>(
        {Field<model::downloadgift>{"appDownloadAward", Bool, [](const model::downloadgift& d) {
             return std::string(d.appDownloadAward ? "true" : "false");
         }}});
    // Only a JSON true sets the flag; a quoted true or a 1 leaves it false.
    EXPECT_FALSE(parse_record<model::downloadgift>(R"({"appDownloadAward":"true"})").appDownloadAward);
    EXPECT_FALSE(parse_record<model::downloadgift>(R"({"appDownloadAward":1})").appDownloadAward);

    check_fields<model::banner>({STR_FIELD(model::banner, openUrl), STR_FIELD(model::banner, resource)});
    // banner needs both openUrl and resource.
    check_validity<model::banner>({{R"({"openUrl":"u","resource":"r"})", true}, {R"({"openUrl":"u"})", false}});

    check_fields<model::updateMsg>({INT_FIELD(model::updateMsg, client), INT_FIELD(model::updateMsg, versionCode),
                                    INT_FIELD(model::updateMsg, publishTime), INT_FIELD(model::updateMsg, force),
                                    STR_FIELD(model::updateMsg, version), STR_FIELD(model::updateMsg, md5),
                                    STR_FIELD(model::updateMsg, openUrl), STR_FIELD(model::updateMsg, tips),
                                    STR_FIELD(model::updateMsg, content), STR_FIELD(model::updateMsg, size)});
    // model::empty passes with any keys.
    EXPECT_TRUE(parse_record<model::empty>(R"({"anything":1})").is_valid());
}

TEST_F(Records, GameReplies)
{
    check_fields<result_respnse>({INT_FIELD(result_respnse, id), STR_FIELD(result_respnse, dateline),
                                  STR_FIELD(result_respnse, orderId), INT_FIELD(result_respnse, uid),
                                  INT_FIELD(result_respnse, rid), INT_FIELD(result_respnse, playTimes),
                                  INT_FIELD(result_respnse, clawTimes), STR_FIELD(result_respnse, video),
                                  INT_FIELD(result_respnse, coin), INT_FIELD(result_respnse, fishball),
                                  INT_FIELD(result_respnse, coupon), INT_FIELD(result_respnse, awardFishball),
                                  INT_FIELD(result_respnse, state), INT_FIELD(result_respnse, stage)});
    const std::string wawa = R"("wawa":{"id":3,"name":"n","coin":10})";
    // A valid reply needs a positive id, a non-empty orderId and a wawa that passes its own check.
    // A missing wawa, or one with a negative coin, fails the whole record.
    check_validity<result_respnse>({
        {R"({"id":1,"orderId":"o",)" + wawa + "}", true},
        {R"({"id":0,"orderId":"o",)" + wawa + "}", false},
        {R"({"id":1,"orderId":"",)" + wawa + "}", false},
        {R"({"id":1,"orderId":"o"})", false},
        {R"({"id":1,"orderId":"o","wawa":{"id":3,"name":"n","coin":-10}})", false},
    });
    // begin_response needs orderId as a non-empty string, so a number or a missing key fails.
    check_validity<begin_response>({{R"({"orderId":"A1"})", true},
                                    {R"({"orderId":""})", false},
                                    {R"({"orderId":12345})", false},
                                    {"{}", false}});
    // orderId is a wrapped string whose text member holds the value.
    EXPECT_EQ(parse_record<begin_response>(R"({"orderId":"A1"})").orderId.text, "A1");
}

TEST_F(Records, GenericShapes)
{
    using words = model::list<model::json::str>;
    // Every array element becomes an item whatever its type. The empty string gives an item that
    // fails its own check, and 3 and null give empty text.
    const words w = parse_record<words>(R"({"list":["娃娃","",3,null]})");
    ASSERT_EQ(w.items().size(), 4u);
    EXPECT_EQ(w.items()[0].text, "娃娃");
    EXPECT_FALSE(w.items()[1].is_valid());
    EXPECT_EQ(w.items()[2].text, "");
    // The list passes its check even though one of its items does not.
    EXPECT_TRUE(w.is_valid());
    // A list sent as an object, a key of another case, or a top-level array all give no items.
    EXPECT_TRUE(parse_record<words>(R"({"list":{"a":"b"}})").items().empty());
    EXPECT_TRUE(parse_record<words>(R"({"List":["a"]})").items().empty());
    EXPECT_TRUE(parse_record<words>("[\"a\"]").items().empty());
    // str parses a bare string value, and arr gives no items from a non-array.
    EXPECT_EQ(model::json::str::my_parser().parse(Json("t")).text, "t");
    EXPECT_TRUE(model::json::arr<model::rich>::my_parser().parse(Json(3)).items.empty());
}

// The envelope and its success flag, from the transport result.
TEST(Envelope, ToResponseTable)
{
    // The failure message as a fixed byte string; failed replies must carry exactly these bytes.
    const std::string gbk("\xCD\xF8\xC2\xE7\xC7\xEB\xC7\xF3\xB4\xED\xCE\xF3", 12);
    const std::string failed = gbk;
    struct Case
    {
        const char* name;
        bool ok;
        int status;
        std::string body;
        bool flag;
        int code;
        std::string message;
        size_t items; // elements of the hot-word list read
    };
    // A successful reply whose list holds two strings, reused in the cases where only the status
    // or the transfer state differs.
    const std::string two = R"({"code":0,"message":"ok","data":{"list":["a",""]}})";
    // A status other than 200, a failed transfer, or a body that is not JSON gives flag false,
    // code INT_MIN and the fixed message. Once JSON is read, a code that truncates to nonzero
    // gives false but keeps its code and message, and data is counted only for code 0.
    const std::vector<Case> cases = {
        {"success", true, 200, two, true, 0, "ok", 2},
        {"service error keeps its message", true, 200,
         R"({"code":1001,"message":"坏了","data":{"list":["a"]}})", false, 1001, "坏了", 0},
        {"code 3", true, 200, R"({"code":3,"message":"m","data":{}})", false, 3, "m", 0},
        {"404 whatever its body", true, 404, two, false, INT_MIN, failed, 0},
        {"500", true, 500, two, false, INT_MIN, failed, 0},
        {"201 is not 200", true, 201, two, false, INT_MIN, failed, 0},
        {"failed transfer", false, 0, "", false, INT_MIN, failed, 0},
        {"failed transfer with text", false, 0, "网络请求错误", false, INT_MIN, failed, 0},
        {"html error page", true, 200, "<html><body>502 Bad Gateway</body></html>", false, INT_MIN, failed, 0},
        {"empty body", true, 200, "", false, INT_MIN, failed, 0},
        {"cut off", true, 200, two.substr(0, two.size() - 3), false, INT_MIN, failed, 0},
        {"code as text reads 0", true, 200, R"({"code":"7","message":"m","data":{"list":["x"]}})", true, 0, "m", 1},
        {"code 0.9 reads 0", true, 200, R"({"code":0.9,"data":{"list":["x"]}})", true, 0, "", 1},
        {"code 1.5 reads 1", true, 200, R"({"code":1.5,"data":{"list":["x"]}})", false, 1, "", 0},
        {"no code at all", true, 200, R"({"data":{"list":["x"]}})", true, 0, "", 1},
        {"data an array", true, 200, R"({"code":0,"data":[{"list":["x"]}]})", true, 0, "", 0},
        {"list an object", true, 200, R"({"code":0,"data":{"list":{"a":"x"}}})", true, 0, "", 0},
        {"unknown keys", true, 200, R"({"code":0,"extra":{"deep":[1,2]},"data":{"list":["x"],"more":1}})", true, 0, "", 1},
        {"message of another type", true, 200, R"({"code":0,"message":5,"data":{}})", true, 0, "", 0},
    };
    using words = model::list<model::json::str>;
    for (const Case& c : cases) {
        // The result is built from the ok flag, the status and the body, in that order.
        const auto r = to_response<words>(web::http::result{c.ok, c.status, c.body});
        EXPECT_EQ(r.first, c.flag) << c.name;
        EXPECT_EQ(r.second.code, c.code) << c.name;
        EXPECT_EQ(r.second.message, c.message) << c.name;
        EXPECT_EQ(r.second.data.items().size(), c.items) << c.name;
    }
    // failure_message() gives the same bytes the failed cases expect.
    EXPECT_EQ(model::failure_message(), gbk);
    // A default response's code is the 0x80000000 bit pattern taken as int, the value the failed
    // cases compare with INT_MIN.
    EXPECT_EQ(model::response<model::user>().code, int(0x80000000));
}

TEST(Envelope, FlagFollowsTheRecordCheck)
{
    // With code 0, the flag still follows the data record's is_valid.
    const auto ok_user = to_response<model::user>(
        {true, 200, R"({"code":0,"data":{"uid":1,"no":"n","nickname":"k","portrait":"p"}})"});
    EXPECT_TRUE(ok_user.first);
    EXPECT_EQ(ok_user.second.data.uid, 1);
    // A user missing no, nickname and portrait fails, yet keeps code 0 and its parsed uid.
    const auto bad_user = to_response<model::user>({true, 200, R"({"code":0,"data":{"uid":1}})"});
    EXPECT_FALSE(bad_user.first);
    EXPECT_EQ(bad_user.second.code, 0);
    EXPECT_EQ(bad_user.second.data.uid, 1);
    // Card replies never pass (their record asks for members no key fills).
    EXPECT_FALSE(to_response<model::user_info>({true, 200, R"({"code":0,"data":{"uid":1}})"}).first);
    // Empty data is fine where the record allows it.
    EXPECT_TRUE(to_response<model::empty>({true, 200, R"({"code":0,"message":"","data":{}})"}).first);
    // A body that is not JSON fails even for the empty record.
    EXPECT_FALSE(to_response<model::empty>({true, 200, "OK"}).first);
    // A numeric orderId fails begin_response's check, so the reply fails.
    EXPECT_FALSE(to_response<begin_response>({true, 200, R"({"code":0,"data":{"orderId":7}})"}).first);
}

TEST(Envelope, ScrambledBodiesAreReadAfterDescrambling)
{
    const std::string plain = R"({"code":0,"message":"","data":{"list":[{"id":101},{"id":102}]}})";
    std::string scrambled(plain.size(), '\0');
    // Each plain byte is XORed with the previous output byte (the fixed start value for the first)
    // and then rotated left by 3 bits to give the output byte. For example, an XOR result of 0x01
    // comes out as 0x08.
    unsigned char chain = 0xA6;
    for (size_t i = 0; i < plain.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(plain[i]) ^ chain;
        chain = static_cast<unsigned char>((x << 3) | (x >> 5));
        scrambled[i] = static_cast<char>(chain);
    }
    // to_response must undo this chain and read the plain reply inside.
    const auto r = to_response<model::list<model::room>>({true, 200, scrambled});
    EXPECT_TRUE(r.first);
    ASSERT_EQ(r.second.data.items().size(), 2u);
    EXPECT_EQ(r.second.data.items()[1].id, 102);
    // Damaged on the way: not JSON after de-scrambling, so the failed reply.
    std::string damaged = scrambled;
    // Flipping one bit of byte 5 changes plain bytes 5 and 6 once the chain is undone, since each
    // output byte also feeds the next. Those bytes lie inside the "code" key and its closing
    // quote.
    damaged[5] = static_cast<char>(damaged[5] ^ 0x10);
    const auto d = to_response<model::list<model::room>>({true, 200, damaged});
    EXPECT_FALSE(d.first);
    EXPECT_EQ(d.second.code, INT_MIN);
}

TEST(Envelope, ARoomListWithOneTruncatedNameKeepsEveryRoom)
{
    // "熊猫" cut inside its second character, as a truncating database does.
    const std::string cut = "熊\xE7\x8C";
    // The middle room's doll name ends in the first two bytes of a three-byte character; the rooms
    // on either side are intact.
    const std::string raw = R"({"code":0,"message":"","data":{"list":[{"id":101,"wawa":{"id":1,"name":"兔子","coin":5}},)"
                            R"({"id":102,"wawa":{"id":2,"name":")" + cut + R"(","coin":5}},)"
                            R"({"id":103,"wawa":{"id":3,"name":"猴","coin":5}}]}})";
    const auto r = to_response<model::list<model::room>>({true, 200, raw});
    // The bad name must not fail the reply: all three rooms are kept and the name's bytes are
    // stored unchanged.
    EXPECT_TRUE(r.first);
    ASSERT_EQ(r.second.data.items().size(), 3u);
    EXPECT_EQ(r.second.data.items()[2].id, 103);
    const std::string name = r.second.data.items()[1].get_wawa().name;
    EXPECT_EQ(name, cut);
    // On screen the cut character shows as the replacement character.
    const QString shown = QString::fromStdString(name);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("熊")));
    EXPECT_TRUE(shown.mid(1).contains(QChar::ReplacementCharacter));
    EXPECT_EQ(QString::fromStdString(r.second.data.items()[0].get_wawa().name), QString::fromUtf8("兔子"));
}

TEST(Envelope, HugeAndHostileBodiesEndInAValue)
{
    // A big list of rooms, deep nesting, binary garbage.
    std::string big = R"({"code":0,"data":{"list":[)";
    // 20000 rooms check that a large but well-formed list is read in full.
    for (int i = 0; i < 20000; ++i)
        big += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"stream":"rtmp://x/y?z=1"})";
    big += "]}}";
    const auto r = to_response<model::list<model::room>>({true, 200, big});
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second.data.items().size(), 20000u);

    // 100000 nested arrays lie far past the 200-level nesting limit, and the body must end in the
    // failed reply with code INT_MIN.
    const std::string deep = R"({"code":0,"data":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto d = to_response<model::list<model::room>>({true, 200, deep});
    EXPECT_FALSE(d.first);
    EXPECT_EQ(d.second.code, INT_MIN);

    // 64 KiB of bytes from a fixed formula, so every run sees the same garbage; the only
    // requirement is a failed reply.
    std::string garbage(1 << 16, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131) ^ (i >> 3));
    EXPECT_FALSE(to_response<model::user>({true, 200, garbage}).first);
}
