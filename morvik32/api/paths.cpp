/*
 * Builds the service's API paths relative to the API base, joining room, user, doll and page
 * numbers into the path text and appending the client kind and build version code where the server
 * wants them.
 */
#include "api/paths.h"

#include "api/common_query.h"
#include "foundation/build_info.h"
#include "foundation/service_config.h"

namespace web::korrin::api {

// Reads the base from the service configuration on every call, so a changed value is seen by the
// next request.
std::string base() { return util::service::value(util::service::kApiBase).toStdString(); }

namespace path {

std::string online_list(int room, int page)
{
    return "public/onlinelist/" + std::to_string(room) + "/" + std::to_string(page);
}

std::string public_user(int uid) { return "/common/user/info/" + std::to_string(uid); }

std::string room_info(int room) { return "common/room/info/" + std::to_string(room); }

// Only the sid is percent-encoded; the numeric paths need no encoding.
std::string setting_pc(const std::string& sid) { return "common/setting/pc?sid=" + encode(sid); }

std::string wawa_info(int doll) { return "common/wawa/info/" + std::to_string(doll); }

std::string room_wawa(int room) { return "common/room/wawa/" + std::to_string(room) + "/1"; }

std::string version_info()
{
    // Example: client kind 7 and version code 17121915 give "common/version/info/7/17121915".
    return "common/version/info/" + std::to_string(kClientKind) + "/" + std::to_string(util::build::kVersionCode);
}

std::string page_query(int page) { return "page=" + std::to_string(page); }

} // namespace path
} // namespace web::korrin::api
