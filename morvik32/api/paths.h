#pragma once
// The API paths of the service, relative to the API base (a root URL ending
// in "/", from service.ini). Time-outs are those the senders use.
#include <chrono>
#include <string>

namespace web::korrin::api {

// The API base, e.g. "http://127.0.0.1:18080/".
std::string base();

namespace path {

inline constexpr const char* kHotWords = "common/hotword/info";                // GET, 10 s, list<json::str>
inline constexpr const char* kBanner = "common/baner/info/7/app-banner";       // GET, 15 s, list<banner>
inline constexpr const char* kBannerFallback = "common/banner/info/7/app-banner";
inline constexpr const char* kRoomRecommend = "game/room/recommend";           // GET + "page=N", 10 s, list<room>
inline constexpr const char* kImToken = "grant/im/token";                      // POST "", 10 s, niminfo
inline constexpr const char* kSignIn = "task/mission/login";                   // GET, 10 s, presignin
inline constexpr const char* kRich = "user/rich/info";                         // GET, 15 s, rich
inline constexpr const char* kUserInfo = "user/info/get";                      // GET, 10 s, user
inline constexpr const char* kGameLogic = "game/logic/";                       // POST + name, 10 s
inline constexpr const char* kVideoToken = "grant/ys/token?debug=1";           // POST "", 5 s, raw, no common query
inline constexpr const char* kTaskLists = "task/mission/lists";                // Qt network, no common query

inline constexpr int kClientKind = 7;

// Paths with values joined in.
std::string online_list(int room, int page);  // "public/onlinelist/<room>/<page>", 15 s, spec_arr
std::string public_user(int uid);              // "/common/user/info/<uid>", 15 s, user_info
std::string room_info(int room);               // "common/room/info/<room>", 10 s, room_info
std::string setting_pc(const std::string& sid);// "common/setting/pc?sid=<sid>", 10 s, downloadgift
std::string wawa_info(int doll);               // "common/wawa/info/<doll>", 10 s, wawa
std::string room_wawa(int room);               // "common/room/wawa/<room>/1", 10 s, list<room_record>
std::string version_info();                    // "common/version/info/7/<version code>", 10 s, updateMsg
std::string page_query(int page);              // "page=<page>"

} // namespace path
} // namespace web::korrin::api
