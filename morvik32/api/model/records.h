#pragma once
// The records the service's replies are parsed into. Every member is read
// from the JSON key of its own name.
#include "api/model/model.h"

#include <string>

namespace web::korrin::model {

// Balances of a user (user/rich/info, and inside user).
class rich : public base
{
public:
    int coin = 0;
    int fishball = 0;
    int coupon = 0;

    bool is_valid() const override { return true; }

    class my_parser : private paser<rich>
    {
    public:
        rich parse(const json_value& value) const override;
    };
};

// The signed-in user (user/info/get). "portrait" and "newPortrait" are stored
// expanded to picture addresses.
class user : public base
{
public:
    int uid = 0;
    int gender = 0;
    int authed = 0;
    int verified = 0;
    int reserved = 0; // no key fills it
    int cid = 0;
    int exp = 0;
    int diamond = 0;
    int city = 0;
    int level = 0;
    std::string no;
    std::string nickname_; // key "nickname"
    std::string portrait;
    std::string mobile;
    std::string weibo;
    std::string description;
    std::string verifiedInfo;
    std::string birth;
    std::string emotion;
    std::string location;
    std::string country;
    std::string province;
    std::string position;
    std::string profession;
    std::string channel;
    std::string newPortrait;
    std::string icode;
    model::rich rich;

    std::string nickname() const { return nickname_; }
    std::string get_portrait() const { return portrait; }

    bool is_valid() const override { return uid >= 1 && !no.empty() && !nickname_.empty() && !portrait.empty(); }

    class my_parser : private paser<user>
    {
    public:
        user parse(const json_value& value) const override;
    };
};

// One viewer of a room (element of spec_arr).
class spectator : public base
{
public:
    int uid = 0;
    std::string nickname;
    std::string portrait;
    int gender = 0;
    int exp = 0;
    int verified = 0;
    // Carried but filled by no key.
    int unused_int1 = 0;
    int unused_int2 = 0;
    std::string unused_text;
    json::str unused_str1;
    model::user unused_user;
    json::str unused_str2;

    bool is_valid() const override
    {
        return unused_str1.is_valid() && unused_str2.is_valid() && unused_user.is_valid();
    }

    class my_parser : private paser<spectator>
    {
    public:
        spectator parse(const json_value& value) const override;
    };
};

// Viewers of a room (public/onlinelist/<room>/<page>).
class spec_arr : public base
{
public:
    int total = 0;
    json::arr<spectator> list;

    bool is_valid() const override { return total >= 0; }

    class my_parser : private paser<spec_arr>
    {
    public:
        spec_arr parse(const json_value& value) const override;
    };
};

// Public card of a user (/common/user/info/<uid>, and the player of room_info).
class user_info : public base
{
public:
    int uid = 0;
    std::string nickname;
    std::string portrait;
    int gender = 0;
    int no = 0; // a number here, unlike the other user records
    int verified = 0;
    int level = 0;
    int spoils = 0;
    // Carried but filled by no key.
    json::str unused_str1;
    model::user unused_user;
    json::str unused_str2;

    std::string get_nickname() const { return nickname; }
    std::string get_portrait() const { return portrait; }

    bool is_valid() const override
    {
        return unused_str1.is_valid() && unused_str2.is_valid() && unused_user.is_valid();
    }

    class my_parser : private paser<user_info>
    {
    public:
        user_info parse(const json_value& value) const override;
    };
};

// The doll on offer in a room, and the doll of a game result.
class wawa_lite : public base
{
public:
    int id = 0;
    std::string name;
    std::string icon;
    std::string pic;
    int flag = 0;
    int coin = 0;
    int fishBall = 0;
    int coupon = 0;

    std::string get_pic() const { return pic; }

    bool is_valid() const override { return id >= 1 && !name.empty() && coin >= 0; }

    class my_parser : private paser<wawa_lite>
    {
    public:
        wawa_lite parse(const json_value& value) const override;
    };
};

// One machine of the room list (game/room/recommend).
class room : public base
{
public:
    // The room's current player.
    class user_for_room : public base
    {
    public:
        int uid = 0;
        std::string no;
        std::string nickname;
        std::string portrait;

        std::string get_nickname() const { return nickname; }
        std::string get_portrait() const { return portrait; }

        bool is_valid() const override { return uid >= 1; }

        class my_parser : private paser<user_for_room>
        {
        public:
            user_for_room parse(const json_value& value) const override;
        };
    };

    int id = 0;
    int state = 0;
    int stateVer = 0;
    int uid = 0;
    std::string streamMaster;
    std::string streamSlave;
    std::string streamPlayer;
    std::string stream;
    model::wawa_lite wawa;
    user_for_room user;

    user_for_room get_user() const { return user; }
    model::wawa_lite get_wawa() const { return wawa; }

    bool is_valid() const override { return true; }

    class my_parser : private paser<room>
    {
    public:
        room parse(const json_value& value) const override;
    };
};

// State and player of one room (common/room/info/<id>).
class room_info : public base
{
public:
    int state = 0;
    user_info user;

    user_info get_user() const { return user; }

    bool is_valid() const override { return true; }

    class my_parser : private paser<room_info>
    {
    public:
        room_info parse(const json_value& value) const override;
    };
};

// One catch of a room (common/room/wawa/<id>/1).
class room_record : public base
{
public:
    class user_lite : public base
    {
    public:
        int uid = 0;
        int cid = 0;
        std::string no;
        std::string nickname;
        int gender = 0;
        int authed = 0;
        int verified = 0;
        std::string portrait;
        int status = 0;

        std::string get_nickname() const { return nickname; }
        std::string get_portrait() const { return portrait; }

        bool is_valid() const override { return uid >= 1; }

        class my_parser : private paser<user_lite>
        {
        public:
            user_lite parse(const json_value& value) const override;
        };
    };

    class video_lite : public base
    {
    public:
        int startTime = 0;
        std::string machineStream;
        std::string livekey;
        int duration = 0;

        bool is_valid() const override { return true; }

        class my_parser : private paser<video_lite>
        {
        public:
            video_lite parse(const json_value& value) const override;
        };
    };

    std::string dateline;
    std::string orderId;
    int wawaId = 0;
    user_lite user;
    video_lite video;

    user_lite get_user() const { return user; }
    video_lite get_video() const { return video; }

    bool is_valid() const override { return true; }

    class my_parser : private paser<room_record>
    {
    public:
        room_record parse(const json_value& value) const override;
    };
};

// The full description of a doll (common/wawa/info/<id>).
class wawa : public base
{
public:
    int id = 0;
    std::string name;
    std::string size;
    int flag = 0;
    std::string code;
    int coin = 0;
    int fissBall = 0; // spelled so by the service
    int coupon = 0;
    int recoverCoin = 0;
    int exchangeFishball = 0;
    std::string icon;
    std::string pic;
    std::string brand;
    std::string suitAge;
    std::string detailPics;
    std::string filler;
    std::string material;

    bool is_valid() const override { return true; }

    class my_parser : private paser<wawa>
    {
    public:
        wawa parse(const json_value& value) const override;
    };
};

// IM credentials (grant/im/token).
class niminfo : public base
{
public:
    std::string accid;
    std::string acctoken;

    bool is_valid() const override { return !accid.empty() && !acctoken.empty(); }

    class my_parser : private paser<niminfo>
    {
    public:
        niminfo parse(const json_value& value) const override;
    };
};

// Daily sign-in check (task/mission/login).
class presignin : public base
{
public:
    int status = 0;

    bool is_valid() const override { return true; }

    class my_parser : private paser<presignin>
    {
    public:
        presignin parse(const json_value& value) const override;
    };
};

// Whether the app-download award is on offer (common/setting/pc).
class downloadgift : public base
{
public:
    bool appDownloadAward = false;

    bool is_valid() const override { return true; }

    class my_parser : private paser<downloadgift>
    {
    public:
        downloadgift parse(const json_value& value) const override;
    };
};

// One banner: its link and its picture.
class banner : public base
{
public:
    std::string openUrl;
    std::string resource;

    bool is_valid() const override { return !openUrl.empty() && !resource.empty(); }

    class my_parser : private paser<banner>
    {
    public:
        banner parse(const json_value& value) const override;
    };
};

// The newest client version (common/version/info/...).
class updateMsg : public base
{
public:
    std::string version;
    std::string md5;
    std::string openUrl;
    std::string tips;
    std::string content;
    std::string size;
    int client = 0;
    int versionCode = 0;
    int publishTime = 0;
    int force = 0;

    bool is_valid() const override { return true; }

    class my_parser : private paser<updateMsg>
    {
    public:
        updateMsg parse(const json_value& value) const override;
    };
};

// The payload of replies that carry none.
class empty : public base
{
public:
    bool is_valid() const override { return true; }

    class my_parser : private paser<empty>
    {
    public:
        empty parse(const json_value&) const override { return empty(); }
    };
};

} // namespace web::korrin::model

namespace web::korrin::api::qt::detail {

// Data of the game start reply.
class begin_response : public model::base
{
public:
    model::json::str orderId; // a number here reads as ""

    bool is_valid() const override { return orderId.is_valid(); }

    class my_parser : private model::paser<begin_response>
    {
    public:
        begin_response parse(const model::json_value& value) const override;
    };
};

// Data of the game result reply ("stage" 4: settled, "state" 2: caught).
class result_respnse : public model::base
{
public:
    int id = 0;
    std::string dateline;
    std::string orderId;
    int uid = 0;
    int rid = 0;
    int playTimes = 0;
    int clawTimes = 0;
    std::string video;
    int coin = 0;
    int fishball = 0;
    int coupon = 0;
    int awardFishball = 0;
    int state = 0;
    int stage = 0;
    model::wawa_lite wawa;

    bool is_valid() const override { return id >= 1 && !orderId.empty() && wawa.is_valid(); }

    class my_parser : private model::paser<result_respnse>
    {
    public:
        result_respnse parse(const model::json_value& value) const override;
    };
};

} // namespace web::korrin::api::qt::detail
