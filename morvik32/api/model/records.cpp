/*
 * Defines the parse method of every record declared in records.h. Each builds a default record and
 * fills it one key at a time through the helpers i, s, b and r, so a missing key or a value of
 * another JSON type leaves that member's zero value. Nested records go through r, which runs the
 * nested type's own stateless parser on the member value. The game reply parsers at the end read
 * their keys directly with the same zero-value rules.
 */
#include "api/model/records.h"

#include "api/image.h"

namespace web::korrin::model {
namespace {

// v[key] is null when v is not an object or lacks the key, so the accessor gives 0, "" or false;
// int_value truncates toward zero, so 2.9 reads as 2.
int i(const json_value& v, const char* key) { return v[key].int_value(); }
std::string s(const json_value& v, const char* key) { return v[key].string_value(); }
bool b(const json_value& v, const char* key) { return v[key].bool_value(); }

// A missing key passes null to the nested parser, which then yields a default record, or an empty
// item list for json::arr.
template <class T>
T r(const json_value& v, const char* key)
{
    return typename T::my_parser().parse(v[key]);
}

} // namespace

rich rich::my_parser::parse(const json_value& v) const
{
    rich x;
    x.coin = i(v, "coin");
    x.fishball = i(v, "fishball");
    x.coupon = i(v, "coupon");
    return x;
}

// reserved is filled by no key and stays 0; the two portrait members are stored after make_url,
// not as the raw key text.
user user::my_parser::parse(const json_value& v) const
{
    user x;
    x.uid = i(v, "uid");
    x.gender = i(v, "gender");
    x.authed = i(v, "authed");
    x.verified = i(v, "verified");
    x.cid = i(v, "cid");
    x.exp = i(v, "exp");
    x.diamond = i(v, "diamond");
    x.city = i(v, "city");
    x.level = i(v, "level");
    x.no = s(v, "no");
    x.nickname_ = s(v, "nickname");
    // is_valid checks portrait after this expansion, not the raw "portrait" text.
    x.portrait = web::korrin::image::make_url(s(v, "portrait"));
    x.mobile = s(v, "mobile");
    x.weibo = s(v, "weibo");
    x.description = s(v, "description");
    x.verifiedInfo = s(v, "verifiedInfo");
    x.birth = s(v, "birth");
    x.emotion = s(v, "emotion");
    x.location = s(v, "location");
    x.country = s(v, "country");
    x.province = s(v, "province");
    x.position = s(v, "position");
    x.profession = s(v, "profession");
    x.channel = s(v, "channel");
    x.newPortrait = web::korrin::image::make_url(s(v, "newPortrait"));
    x.icode = s(v, "icode");
    // An absent "rich" object leaves all three balances at 0.
    x.rich = r<model::rich>(v, "rich");
    return x;
}

// Unlike user, portrait is kept as the raw key text; the unused members keep their defaults.
spectator spectator::my_parser::parse(const json_value& v) const
{
    spectator x;
    x.uid = i(v, "uid");
    x.exp = i(v, "exp");
    x.nickname = s(v, "nickname");
    x.portrait = s(v, "portrait");
    x.gender = i(v, "gender");
    x.verified = i(v, "verified");
    return x;
}

// total and list are read independently, so the list length need not match total; a non-array
// "list" gives no elements.
spec_arr spec_arr::my_parser::parse(const json_value& v) const
{
    spec_arr x;
    x.total = i(v, "total");
    x.list = r<json::arr<spectator>>(v, "list");
    return x;
}

// no is read as an int here: a string such as "123" gives 0, since an accessor of another type
// yields its zero value.
user_info user_info::my_parser::parse(const json_value& v) const
{
    user_info x;
    x.uid = i(v, "uid");
    x.no = i(v, "no");
    x.nickname = s(v, "nickname");
    x.portrait = s(v, "portrait");
    x.gender = i(v, "gender");
    x.verified = i(v, "verified");
    x.spoils = i(v, "spoils");
    x.level = i(v, "level");
    return x;
}

// The key is "fishBall" with a capital B, unlike "fishball" in rich and in the game result.
wawa_lite wawa_lite::my_parser::parse(const json_value& v) const
{
    wawa_lite x;
    x.id = i(v, "id");
    x.name = s(v, "name");
    x.icon = s(v, "icon");
    x.pic = s(v, "pic");
    x.flag = i(v, "flag");
    x.coin = i(v, "coin");
    x.fishBall = i(v, "fishBall");
    x.coupon = i(v, "coupon");
    return x;
}

room::user_for_room room::user_for_room::my_parser::parse(const json_value& v) const
{
    user_for_room x;
    x.uid = i(v, "uid");
    x.no = s(v, "no");
    x.nickname = s(v, "nickname");
    x.portrait = s(v, "portrait");
    return x;
}

// A room without a "user" object gets a user_for_room with uid 0, which its is_valid rejects.
room room::my_parser::parse(const json_value& v) const
{
    room x;
    x.id = i(v, "id");
    x.state = i(v, "state");
    x.stateVer = i(v, "stateVer");
    x.uid = i(v, "uid");
    x.streamMaster = s(v, "streamMaster");
    x.streamSlave = s(v, "streamSlave");
    x.streamPlayer = s(v, "streamPlayer");
    x.stream = s(v, "stream");
    x.wawa = r<wawa_lite>(v, "wawa");
    x.user = r<user_for_room>(v, "user");
    return x;
}

room_info room_info::my_parser::parse(const json_value& v) const
{
    room_info x;
    x.state = i(v, "state");
    // The player is parsed as user_info, so its "no" must be a number to be kept.
    x.user = r<user_info>(v, "user");
    return x;
}

room_record::user_lite room_record::user_lite::my_parser::parse(const json_value& v) const
{
    user_lite x;
    x.uid = i(v, "uid");
    x.cid = i(v, "cid");
    x.no = s(v, "no");
    x.nickname = s(v, "nickname");
    x.gender = i(v, "gender");
    x.authed = i(v, "authed");
    x.verified = i(v, "verified");
    x.portrait = s(v, "portrait");
    x.status = i(v, "status");
    return x;
}

room_record::video_lite room_record::video_lite::my_parser::parse(const json_value& v) const
{
    video_lite x;
    x.startTime = i(v, "startTime");
    x.machineStream = s(v, "machineStream");
    x.livekey = s(v, "livekey");
    x.duration = i(v, "duration");
    return x;
}

// dateline and orderId are text; a numeric value under either key reads as "".
room_record room_record::my_parser::parse(const json_value& v) const
{
    room_record x;
    x.dateline = s(v, "dateline");
    x.wawaId = i(v, "wawaId");
    x.orderId = s(v, "orderId");
    x.video = r<video_lite>(v, "video");
    x.user = r<user_lite>(v, "user");
    return x;
}

// The coin key here is "fissBall", matching the member's name.
wawa wawa::my_parser::parse(const json_value& v) const
{
    wawa x;
    x.id = i(v, "id");
    x.name = s(v, "name");
    x.size = s(v, "size");
    x.flag = i(v, "flag");
    x.code = s(v, "code");
    x.coin = i(v, "coin");
    x.fissBall = i(v, "fissBall");
    x.coupon = i(v, "coupon");
    x.recoverCoin = i(v, "recoverCoin");
    x.exchangeFishball = i(v, "exchangeFishball");
    x.icon = s(v, "icon");
    x.pic = s(v, "pic");
    x.brand = s(v, "brand");
    x.suitAge = s(v, "suitAge");
    x.detailPics = s(v, "detailPics");
    x.filler = s(v, "filler");
    x.material = s(v, "material");
    return x;
}

niminfo niminfo::my_parser::parse(const json_value& v) const
{
    niminfo x;
    x.accid = s(v, "accid");
    x.acctoken = s(v, "acctoken");
    return x;
}

presignin presignin::my_parser::parse(const json_value& v) const
{
    presignin x;
    x.status = i(v, "status");
    return x;
}

// Only a JSON true sets the flag; a number such as 1 reads as false.
downloadgift downloadgift::my_parser::parse(const json_value& v) const
{
    downloadgift x;
    x.appDownloadAward = b(v, "appDownloadAward");
    return x;
}

banner banner::my_parser::parse(const json_value& v) const
{
    banner x;
    x.openUrl = s(v, "openUrl");
    x.resource = s(v, "resource");
    return x;
}

// size is read as text here, so a numeric "size" gives "".
updateMsg updateMsg::my_parser::parse(const json_value& v) const
{
    updateMsg x;
    x.client = i(v, "client");
    x.versionCode = i(v, "versionCode");
    x.publishTime = i(v, "publishTime");
    x.force = i(v, "force");
    x.version = s(v, "version");
    x.md5 = s(v, "md5");
    x.openUrl = s(v, "openUrl");
    x.tips = s(v, "tips");
    x.content = s(v, "content");
    x.size = s(v, "size");
    return x;
}

} // namespace web::korrin::model

namespace web::korrin::api::qt::detail {

// orderId goes through str's parser, so a numeric orderId leaves empty text and
// begin_response::is_valid false.
begin_response begin_response::my_parser::parse(const model::json_value& v) const
{
    begin_response x;
    x.orderId = model::json::str::my_parser().parse(v["orderId"]);
    return x;
}

// Keys are read straight from v; the doll uses wawa_lite's parser, so its fish-ball count comes
// from "fishBall".
result_respnse result_respnse::my_parser::parse(const model::json_value& v) const
{
    result_respnse x;
    x.id = v["id"].int_value();
    x.dateline = v["dateline"].string_value();
    x.orderId = v["orderId"].string_value();
    x.uid = v["uid"].int_value();
    x.rid = v["rid"].int_value();
    x.playTimes = v["playTimes"].int_value();
    x.clawTimes = v["clawTimes"].int_value();
    x.video = v["video"].string_value();
    x.coin = v["coin"].int_value();
    x.fishball = v["fishball"].int_value();
    x.coupon = v["coupon"].int_value();
    x.awardFishball = v["awardFishball"].int_value();
    x.state = v["state"].int_value();
    x.stage = v["stage"].int_value();
    x.wawa = model::wawa_lite::my_parser().parse(v["wawa"]);
    return x;
}

} // namespace web::korrin::api::qt::detail
