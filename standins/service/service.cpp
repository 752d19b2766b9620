#include "service.h"
#include "upload.h"

#include "scramble.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <ctime>

#include <thread>

#include <unistd.h>

namespace standin {
namespace {

// Pages are counted from 1 in room id order, so page 2 holds rooms 21 to 40 of the map.
constexpr int kPageSize = 20;        // rooms per page of the room list
constexpr int kViewerPage = 10;      // viewers per page of the online list
// Older events are dropped from the front, so a listener whose "since" falls behind the kept
// window misses them silently.
constexpr size_t kKeptEvents = 200;  // per room
constexpr size_t kKeptMessages = 5000; // per account: a flood of messages stays whole
constexpr size_t kKeptRequests = 5000;
constexpr int kHoldSeconds = 30;     // a settled player keeps the machine this long for another go
constexpr int kAbandonSeconds = 120; // an unsettled game older than this frees its machine
constexpr int kPlaySeconds = 30;     // operating time; then the machine grabs by itself
// Values of a room's "state" field; event 18 carries them too.
constexpr int kRoomFree = 2;
constexpr int kRoomPlaying = 3;
// Codes put in the envelope's "code" field: a lost session, a failed sign check and an unknown
// room, doll or order.
constexpr int kCodeSession = 2;
constexpr int kCodeSign = 403;
constexpr int kCodeNotFound = 3;
// Default versionCode of the version reply; "_control/update" defaults to one above it.
constexpr int kVersionCode = 17121915;

// Every key must be present in the query, even with an empty value, before the sign is compared.
const char* const kCommonKeys[] = {"toid", "token", "sid", "cv", "dev", "sign", "conn", "osversion", "cid", "debug"};

// Keeps empty pieces, so "a//b" gives {"a", "", "b"} and "" gives {""}; api() relies on the piece
// count being the number of slashes plus one.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return out;
        start = pos + 1;
    }
}

// A decimal number that fits an int, else the fallback.
int to_int(const std::string& s, int fallback)
{
    // Anything longer than ten characters gives the fallback, which includes a sign followed by
    // ten digits such as "-2147483648".
    if (s.empty() || s.size() > 10)
        return fallback;
    size_t i = (s[0] == '-') ? 1 : 0;
    // A lone "-", a "+" sign or any non-digit after the sign gives the fallback.
    if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos)
        return fallback;
    // Ten digits can still exceed an int, e.g. "9999999999", hence the range check after parsing.
    const long long v = std::atoll(s.c_str());
    if (v > 2147483647LL || v < -2147483648LL)
        return fallback;
    return static_cast<int>(v);
}

// The last value of a key: the common query's sid follows the sender's own.
std::string param(const httplib::Params& p, const std::string& key)
{
    // httplib::Params is a multimap, so equal_range walks every value of the key in insertion
    // order and the loop keeps the last.
    auto range = p.equal_range(key);
    std::string value;
    for (auto it = range.first; it != range.second; ++it)
        value = it->second;
    return value;
}

std::string dateline(std::time_t when)
{
    // Local time of the host, e.g. "2017-12-19 10:05:00"; settle() takes its first ten characters
    // as the date.
    return QDateTime::fromSecsSinceEpoch(when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

long long now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

std::string dump(const nlohmann::json& j)
{
    // Compact output without forced ASCII escaping; invalid UTF-8 is replaced by U+FFFD instead of
    // throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string html_error_page(int status)
{
    // The title and heading say "Service Unavailable" whatever the status; handle() passes 503
    // when a rule gives 200.
    return "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status)
        + " Service Unavailable</title></head>\n<body><center><h1>" + std::to_string(status)
        + " Service Unavailable</h1></center><hr><center>nginx</center></body></html>\n";
}

std::string safe_file_name(const std::string& name)
{
    // Keeps only what follows the last slash or backslash, then turns every other character into
    // '_', e.g. "../x/a b.txt" becomes "a_b.txt".
    std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    for (char& c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            c = '_';
    // Names that end up empty or as a dot path get a fixed name; the upload sequence number in
    // front keeps stored files apart.
    if (base.empty() || base == "." || base == "..")
        base = "upload.bin";
    return base;
}

} // namespace

Service::Service(Options options, PictureStore& pictures)
    : options_(std::move(options)), pictures_(pictures), random_(std::random_device{}())
{
    if (options_.data_dir.empty())
        options_.data_dir = QDir::tempPath().toStdString() + "/standin-service-" + std::to_string(::getpid());
    // upload() writes into this directory and fails with 500 if it cannot open a file there.
    QDir().mkpath(QString::fromStdString(options_.data_dir + "/uploads"));
    // dolls_ is filled before reset_state(), because later calls to doll() and add_rooms() index
    // into it.
    dolls_ = demo_dolls();
    reset_state();
}

long long Service::first_number()
{
    // Microseconds since the epoch from the system clock, so the value differs from run to run.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Service::set_port(int port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
}

void Service::shutdown()
{
    // Set before the notifies, so a woken wait loop in live() or a nap in sleep_for() sees it on
    // its next check and returns.
    stopping_ = true;
    // Questions held for a claw's move or an event end within their next look.
    clawMoved_.notify_all();
    roomEvent_.notify_all();
}

std::string Service::base_url() const
{
    // Banner, activity and installer links point back at this service through the loopback address
    // and the port from set_port().
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string Service::random_hex(int bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        // Each byte takes the low 8 bits of one draw and becomes two hex digits, so 16 bytes give
        // 32 characters.
        const unsigned v = static_cast<unsigned>(random_() & 0xFF);
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

const Doll& Service::doll(int id) const
{
    // Rooms added for paging reuse the dozen dolls in turn.
    const size_t n = dolls_.size();
    // Ids wrap over the doll list: with twelve dolls, id 13 maps to index 0 and id 24 to index 11.
    return dolls_[static_cast<size_t>((id - 1) % static_cast<int>(n))];
}

void Service::reset_state()
{
    // Waiters are woken first so that held polls look again at the emptied rooms and the new stop
    // state.
    clawMoved_.notify_all();
    roomEvent_.notify_all();
    users_.clear();
    sessions_.clear();
    rooms_.clear();
    orders_.clear();
    rules_.clear();
    im_.clear();
    imCursor_.clear();
    qrTickets_.clear();
    qrUid_ = kDemoUid;
    requests_.clear();
    steering_.clear();
    uploads_.clear();
    resultMode_ = "auto";
    // The third result poll of a game settles it by default; see game_result().
    unsettledPolls_ = 2;
    orderSeq_ = 0;
    // A fixed seed, so after every reset the catches in "auto" mode come in the same order.
    luck_.seed(20171219u);
    hotWords_ = demo_hot_words();
    // Drawn pictures are put back only when "_control/pictures" replaced them.
    if (pictureSide_ != 0)
        pictures_.restore_dolls();
    pictureSide_ = 0;
    pictureForm_ = "png";
    picturePerRoom_ = false;
    installer_.clear();
    installerName_.clear();
    installerMode_.clear();
    version_ = {{"version", "1.0.0"}, {"md5", ""}, {"openUrl", ""}, {"tips", ""}, {"content", ""},
                {"size", "0"}, {"client", 7}, {"versionCode", kVersionCode}, {"publishTime", 1513641600},
                {"force", 0}};

    for (const DemoUser& d : demo_users())
        ensure_user(d.uid).d = d;
    if (!options_.demo_sid.empty())
        sessions_[options_.demo_sid] = kDemoUid;

    const std::time_t now = std::time(nullptr);
    int n = 0;
    for (const DemoRoom& d : demo_rooms()) {
        Room r;
        r.id = d.id;
        r.doll = d.doll;
        r.starlight = d.starlight;
        r.viewers = d.viewers;
        // A preset player makes the room occupied by an npc, which expire_holds() never frees.
        if (d.playerUid) {
            r.playerUid = d.playerUid;
            r.state = kRoomPlaying;
            r.npc = true;
        }
        // A few past catches by the regulars of the room.
        for (size_t i = 0; i < d.viewers.size() && i < 3; ++i) {
            const std::time_t when = now - static_cast<std::time_t>(3600 * (i + 1) + 600 * n);
            const std::string id = QDateTime::fromSecsSinceEpoch(when).toString(QStringLiteral("yyyyMMdd")).toStdString()
                + std::to_string(900000 + n * 10 + static_cast<int>(i));
            // users_.at() throws if a viewer is not a demo user, so demo viewers must be among the
            // demo users.
            r.catches.push_back(catch_json(r, users_.at(d.viewers[i]), id, when));
        }
        rooms_[r.id] = r;
        ++n;
    }
}

void Service::add_rooms(int count)
{
    // New rooms continue after the highest id in the map, or start at 101 when there are none.
    int next = rooms_.empty() ? 101 : rooms_.rbegin()->first + 1;
    for (int i = 0; i < count; ++i, ++next) {
        Room r;
        r.id = next;
        // The doll cycles from 1 (room 101 gets doll 1), and the starlight is 100 plus 30 times
        // (id mod 17), e.g. room 120 gets 130.
        r.doll = (next - 101) % static_cast<int>(dolls_.size()) + 1;
        r.starlight = 100 + (next % 17) * 30;
        rooms_[r.id] = r;
    }
}

// Returns the existing user, or creates one with 1000 coins, 10 fishballs, level 1 and a fresh
// random IM token.
Service::User& Service::ensure_user(int uid)
{
    auto it = users_.find(uid);
    if (it != users_.end())
        return it->second;
    User u;
    u.d.uid = uid;
    u.d.nickname = "玩家" + std::to_string(uid);
    u.d.coin = 1000;
    u.d.fishball = 10;
    u.d.level = 1;
    u.accid = "mv" + std::to_string(uid);
    u.acctoken = random_hex(16);
    return users_.emplace(uid, u).first->second;
}

Service::User* Service::session_user(const Params& query)
{
    // A missing sid, or one not in sessions_, means no session; a known sid whose user is missing
    // gets a fresh default user.
    const std::string sid = param(query, "sid");
    if (sid.empty())
        return nullptr;
    auto it = sessions_.find(sid);
    if (it == sessions_.end())
        return nullptr;
    return &ensure_user(it->second);
}

bool Service::common_query_ok(const Params& query) const
{
    for (const char* key : kCommonKeys)
        if (query.find(key) == query.end())
            return false;
    // The sign is the lower-case hex MD5 of the dev value followed by the salt; with repeated keys
    // the last value counts.
    return param(query, "sign") == md5_hex(param(query, "dev") + options_.salt);
}

Service::json Service::envelope(int code, const std::string& message, const json& data) const
{
    // Every API reply has this shape; ok() uses code 0 and "ok", fail() an empty data object.
    return {{"code", code}, {"message", message}, {"data", data}};
}

Service::Reply Service::ok(const json& data) const
{
    Reply r;
    r.body = dump(envelope(0, "ok", data));
    return r;
}

Service::Reply Service::fail(int code, const std::string& message, int status) const
{
    Reply r;
    r.status = status;
    r.body = dump(envelope(code, message, json::object()));
    return r;
}

std::string Service::stream(int room, bool slave) const
{
    // Two camera serials per machine, nine digits each.
    const int serial = 712190000 + room * 2 + (slave ? 1 : 0);
    return "rtmp://127.0.0.1/live/room" + std::to_string(room) + (slave ? "_slave" : "_master")
        + "?vhost=morvik&ezviz=" + std::to_string(serial) + "&ezviz_channel=1";
}

Service::json Service::wawa_lite(int id) const
{
    // The "id" field keeps the id asked for, while the picture paths use the wrapped doll's own
    // id; "i:" links into the image host.
    const Doll& d = doll(id);
    return {{"id", id}, {"name", d.name}, {"icon", "i:doll/" + std::to_string(d.id) + "_icon.png"},
            {"pic", "i:doll/" + std::to_string(d.id) + ".png"}, {"flag", 0}, {"coin", d.coin},
            {"fishBall", d.fishBall}, {"coupon", d.coupon}};
}

Service::json Service::user_json(const User& u) const
{
    // "a:" links into the avatar host, and route() answers it only for known uids.
    const std::string portrait = "a:portrait/" + std::to_string(u.d.uid) + ".png";
    // "no" is 60000000 plus the uid as a string, e.g. uid 7 gives "60000007"; user_info_json()
    // sends it as a number.
    return {{"uid", u.d.uid}, {"gender", u.d.gender}, {"authed", 1}, {"verified", 0}, {"cid", 1},
            {"exp", u.d.exp}, {"diamond", 0}, {"city", 310000}, {"level", u.d.level},
            {"no", std::to_string(60000000 + u.d.uid)}, {"nickname", u.d.nickname}, {"portrait", portrait},
            {"mobile", ""}, {"weibo", ""}, {"description", "这个人很懒，什么都没写"}, {"verifiedInfo", ""},
            {"birth", "1998-06-01"}, {"emotion", ""}, {"location", "上海"}, {"country", "中国"},
            {"province", "上海"}, {"position", ""}, {"profession", ""}, {"channel", "dorod"},
            {"newPortrait", portrait}, {"icode", "MV" + std::to_string(u.d.uid)},
            {"rich", {{"coin", u.d.coin}, {"fishball", u.d.fishball}, {"coupon", u.d.coupon}}}};
}

Service::json Service::user_info_json(const User& u) const
{
    return {{"uid", u.d.uid}, {"no", 60000000 + u.d.uid}, {"nickname", u.d.nickname},
            {"portrait", "a:portrait/" + std::to_string(u.d.uid) + ".png"}, {"gender", u.d.gender},
            {"verified", 0}, {"level", u.d.level}, {"spoils", u.d.spoils}};
}

Service::json Service::room_json(const Room& r) const
{
    // A free machine, or a player uid missing from users_, gets this blank user.
    json user = {{"uid", 0}, {"no", ""}, {"nickname", ""}, {"portrait", ""}};
    if (r.playerUid > 0) {
        auto it = users_.find(r.playerUid);
        if (it != users_.end())
            user = {{"uid", r.playerUid}, {"no", std::to_string(60000000 + r.playerUid)},
                    {"nickname", it->second.d.nickname},
                    {"portrait", "a:portrait/" + std::to_string(r.playerUid) + ".png"}};
    }
    json wawa = wawa_lite(r.doll);
    // A per-room query string gives each room its own picture URL, so a client cache cannot share
    // one download between rooms.
    if (picturePerRoom_)
        wawa["pic"] = wawa["pic"].get<std::string>() + "?room=" + std::to_string(r.id);
    return {{"id", r.id}, {"state", r.state}, {"stateVer", r.stateVer}, {"uid", r.playerUid},
            {"streamMaster", stream(r.id, false)}, {"streamSlave", stream(r.id, true)},
            {"streamPlayer", "rtmp://127.0.0.1/live/room" + std::to_string(r.id) + "_player"},
            {"stream", "rtmp://127.0.0.1/live/room" + std::to_string(r.id)},
            {"wawa", wawa}, {"user", user}};
}

Service::json Service::catch_json(const Room& r, const User& u, const std::string& orderId, std::time_t when) const
{
    // The video is dated 30 seconds before the catch, with a fixed 28-second length.
    return {{"dateline", dateline(when)}, {"orderId", orderId}, {"wawaId", r.doll},
            {"user", {{"uid", u.d.uid}, {"cid", 1}, {"no", std::to_string(60000000 + u.d.uid)},
                      {"nickname", u.d.nickname}, {"gender", u.d.gender}, {"authed", 1}, {"verified", 0},
                      {"portrait", "a:portrait/" + std::to_string(u.d.uid) + ".png"}, {"status", 1}}},
            {"video", {{"startTime", static_cast<long long>(when) - 30}, {"machineStream", stream(r.id, false)},
                       {"livekey", "live_" + orderId}, {"duration", 28}}}};
}

int Service::audience(const Room& r) const
{
    // Counts the fixed viewers, then adds joined entries that are not among them: a positive uid
    // counts once, while a key of zero or less counts by its join count. Viewers {5,6} with joined
    // {6:2, 9:1, -1:3} give 2 + 1 + 3 = 6.
    int n = static_cast<int>(r.viewers.size());
    for (const auto& j : r.joined)
        if (j.first <= 0 || std::find(r.viewers.begin(), r.viewers.end(), j.first) == r.viewers.end())
            n += j.first > 0 ? 1 : j.second;
    return n;
}

void Service::push_event(Room& room, json event)
{
    // The sequence is shared across all rooms, so it only grows; a listener's "since" cursor from
    // live() compares against it.
    event["seq"] = ++eventSeq_;
    room.events.push_back(std::move(event));
    while (room.events.size() > kKeptEvents)
        room.events.pop_front();
    // Wakes "barrage/events" polls held in live() with wait=1.
    roomEvent_.notify_all();
}

void Service::push_im(const std::string& accid, json message)
{
    // Defaults as a system message; keys of the given object override them.
    json m = {{"from_id", "5001"}, {"from_nick", "系统消息"}, {"msg_body", ""}, {"time", now_ms()},
              {"msg_type", 0}, {"client_msg_id", random_hex(16)}};
    if (message.is_object())
        for (auto it = message.begin(); it != message.end(); ++it)
            m[it.key()] = it.value();
    // Set after the merge, so a caller's message cannot choose its own id, and the ids keep rising
    // across all accounts.
    m["server_msg_id"] = ++messageSeq_;
    auto& box = im_[accid];
    box.push_back(std::move(m));
    while (box.size() > kKeptMessages)
        box.pop_front();
}

void Service::take_machine(Room& room, User& u)
{
    // Event 18 and the stateVer bump happen only when the player changes, so a player starting
    // again on the same machine adds neither.
    const bool changed = room.playerUid != u.d.uid;
    room.playerUid = u.d.uid;
    room.npc = false;
    room.state = kRoomPlaying;
    if (changed) {
        ++room.stateVer;
        push_event(room, {{"event", 18}, {"room", room.id}, {"uid", u.d.uid}, {"nickname", u.d.nickname},
                          {"portrait", "a:portrait/" + std::to_string(u.d.uid) + ".png"}, {"state", kRoomPlaying}});
    }
}

void Service::free_machine(Room& room)
{
    // An already free machine sends no event and keeps its stateVer.
    if (room.playerUid == 0 && room.state == kRoomFree)
        return;
    room.playerUid = 0;
    room.npc = false;
    room.order.clear();
    // Homes the claw and wakes claw watchers before the state change, so held video polls see the
    // reset.
    room.claw.home();
    clawMoved_.notify_all();
    room.state = kRoomFree;
    ++room.stateVer;
    push_event(room, {{"event", 18}, {"room", room.id}, {"uid", 0}, {"nickname", ""}, {"portrait", ""},
                      {"state", kRoomFree}});
}

void Service::expire_holds()
{
    // Npc rooms and rooms whose order is no longer known are left alone.
    const auto now = Clock::now();
    for (auto& entry : rooms_) {
        Room& r = entry.second;
        if (r.npc || r.playerUid == 0)
            continue;
        auto it = orders_.find(r.order);
        if (it == orders_.end())
            continue;
        const Order& o = it->second;
        // A settled game frees the machine once the hold set by settle() runs out, and an
        // unsettled one frees it after 120 seconds from start.
        if ((o.settled && now > r.holdUntil) || (!o.settled && now - o.started > std::chrono::seconds(kAbandonSeconds)))
            free_machine(r);
    }
}

void Service::settle(Order& o)
{
    o.settled = true;
    // "caught" and "missed" force the outcome; any other mode, "auto" included, uses the luck
    // drawn at start.
    if (resultMode_ == "caught")
        o.caught = true;
    else if (resultMode_ == "missed")
        o.caught = false;
    else
        o.caught = o.luck;
    // The time played ends at the grab, or at the end of the operating
    // time when the machine grabbed by itself; polling for the result
    // does not count.
    const Clock::time_point end = o.grabbed ? o.grabbedAt : std::min(Clock::now(), o.started + std::chrono::seconds(kPlaySeconds));
    // A grab 12.4 s after start gives 12; a game never grabbed and settled 50 s after start gives
    // 30, and anything under a second gives 1.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(end - o.started).count();
    o.playTimes = static_cast<int>(std::max<long long>(1, secs));
    User& u = ensure_user(o.uid);
    Room& r = rooms_[o.room];
    const Doll& d = doll(r.doll);
    // Fishballs console only a miss; a catch adds to spoils and to both catch lists instead.
    o.awardFishball = o.caught ? 0 : d.fishBall;
    u.d.fishball += o.awardFishball;
    if (o.caught) {
        ++u.d.spoils;
        // The date is the first ten characters of the order's dateline, e.g. "2017-12-19"; only
        // the 50 newest entries are kept.
        u.caught.emplace_front(d.name, o.dateline.substr(0, 10));
        while (u.caught.size() > 50)
            u.caught.pop_back();
        r.catches.push_front(catch_json(r, u, o.id, std::time(nullptr)));
        while (r.catches.size() > 50)
            r.catches.pop_back();
    }
    // The player keeps the machine for kHoldSeconds more, which lets another start go to the same
    // player.
    r.holdUntil = Clock::now() + std::chrono::seconds(kHoldSeconds);
    // Event 17 carries result 2 for a catch and 1 for a miss.
    push_event(r, {{"event", 17}, {"uid", o.uid}, {"result", o.caught ? 2 : 1}});
    push_im(u.accid, {{"msg_body", o.caught ? "恭喜您抓中了「" + d.name + "」，快去我的娃娃里看看吧！"
                                           : "很遗憾，本次未抓中「" + d.name + "」，送您" + std::to_string(o.awardFishball)
                                                 + "个鱼丸，再接再厉哦！"}});
}

void Service::install(httplib::Server& server)
{
    // Small replies on kept connections must not wait for the peer's delayed
    // ACK, and pollers keep one connection rather than a new one every five.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    // The update routes are registered before the catch-all patterns, and httplib tries handlers
    // in registration order.
    install_update(server);
    server.Get(".*", handler);
    server.Post(".*", handler);
}

bool Service::take_rule(const std::string& path, Rule* rule)
{
    // A "*" rule never applies to picture, avatar, download or upload paths, so it cannot break
    // image loading.
    const bool picture = path.compare(0, 6, "image/") == 0 || path.compare(0, 7, "avatar/") == 0
        || path.compare(0, 9, "download/") == 0 || path == "other/File/upload";
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        // The first matching rule in queue order wins, and it is copied before its count is
        // lowered; at zero it is removed.
        if (it->path == path || (it->path == "*" && !picture)) {
            *rule = *it;
            if (--it->count <= 0)
                rules_.erase(it);
            return true;
        }
    }
    return false;
}

void Service::sleep_for(int ms)
{
    // Short naps, so a stop request ends the delay soon.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    // Returns early once shutdown() sets stopping_, so a scripted delay does not hold up a stop.
    while (!stopping_ && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
}

void Service::handle(const httplib::Request& req, httplib::Response& res)
{
    // Paths are taken without their leading slashes, so the user card's
    // "//common/user/info/<uid>" reaches the same route.
    std::string path = req.path;
    // "//a/b" and "/a/b" both become "a/b", and "/" becomes "".
    const size_t first = path.find_first_not_of('/');
    path = first == std::string::npos ? std::string() : path.substr(first);
    const size_t q = req.target.find('?');
    // The raw query is kept as sent for the request record and is parsed separately.
    const std::string rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);

    // Only loopback peers get an answer; others get a bare 403 with no body and nothing recorded.
    if (req.remote_addr != "127.0.0.1") {
        res.status = 403;
        return;
    }
    Reply reply;
    bool partial = false;
    if (path.compare(0, 9, "_control/") == 0) {
        reply = control(path.substr(9), req);
    } else if (path.compare(0, 6, "_live/") == 0) {
        reply = live(path.substr(6), req);
    } else {
        Params query;
        httplib::detail::parse_query_text(rawQuery, query);
        Params form;
        // A plain POST body is read as form fields; multipart bodies are left to upload().
        if (req.method == "POST" && !req.is_multipart_form_data())
            httplib::detail::parse_query_text(req.body, form);

        Rule rule;
        bool scripted = false;
        size_t slot = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            json rec = {{"method", req.method}, {"path", path}, {"query", rawQuery}, {"status", 0},
                        {"time", now_ms()}};
            if (!req.is_multipart_form_data())
                rec["body"] = req.body;
            // When the record is full, the older half is dropped at once, which can move the slot
            // of a request still in progress.
            if (requests_.size() >= kKeptRequests)
                requests_.erase(requests_.begin(), requests_.begin() + static_cast<long>(kKeptRequests / 2));
            requests_.push_back(std::move(rec));
            // The slot lets the status and answer time be written back after the reply, once the
            // lock was given up meanwhile.
            slot = requests_.size() - 1;
            // A rule is used up when its request arrives, before any delay, so a parallel request
            // cannot take the same use.
            scripted = take_rule(path, &rule);
        }
        // Sleeps without the lock, so other requests keep flowing; the delay is capped at two
        // minutes.
        if (scripted && rule.delayMs > 0)
            sleep_for(std::min(rule.delayMs, 120000));

        if (scripted && rule.body == "html") {
            reply.status = rule.status ? rule.status : 200;
            // A rule with status 200, or none, still gets a page that says 503.
            reply.body = html_error_page(reply.status == 200 ? 503 : reply.status);
            reply.type = "text/html; charset=utf-8";
        } else if (scripted && rule.body == "empty") {
            reply.status = rule.status ? rule.status : 200;
            reply.type = "text/plain";
        } else if (scripted && rule.hasCode) {
            // A scripted code replaces the handler's answer entirely, so no state changes for that
            // request.
            reply = fail(rule.code, rule.message, rule.status ? rule.status : 200);
        } else {
            // The real handler runs and may change state; the rule can then override only the
            // status.
            reply = route(path, query, form, req);
            if (scripted && rule.status)
                reply.status = rule.status;
        }
        if (scripted && rule.body == "huge") {
            // The same reply padded with one long member.
            const size_t close = reply.body.rfind('}');
            const std::string pad = ",\"padding\":\"" + std::string(rule.hugeBytes, 'x') + "\"";
            if (close != std::string::npos)
                reply.body.insert(close, pad);
            else
                reply.body += std::string(rule.hugeBytes, 'x');
        }
        partial = scripted && rule.body == "partial";
        // Scrambling comes after any padding, so the two combine.
        if (scripted && rule.body == "scrambled") {
            reply.body = scramble(reply.body);
            reply.type = "application/octet-stream";
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // The path check skips the write-back if trimming moved another request into this slot.
        if (slot < requests_.size() && requests_[slot]["path"] == path) {
            requests_[slot]["status"] = reply.status;
            // The client can have the answer no earlier than this.
            requests_[slot]["answered"] = now_ms();
        }
    }
    res.status = reply.status;
    if (partial) {
        // Announces the whole reply, sends its first half, then drops the connection.
        const std::string body = reply.body.empty() ? std::string("{\"code\":0}") : reply.body;
        // The length announced is the whole body; the provider writes half, and returning false
        // makes httplib drop the connection.
        res.set_content_provider(body.size(), reply.type.c_str(), [body](size_t, size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size() / 2);
            return false;
        });
        return;
    }
    res.set_content(reply.body, reply.type.c_str());
}

Service::Reply Service::route(const std::string& path, const Params& query, const Params& form,
                              const httplib::Request& req)
{
    if (path.compare(0, 6, "image/") == 0 || path.compare(0, 7, "avatar/") == 0) {
        // Image and avatar answers run without the mutex except for the user lookup; PictureStore
        // keeps its own lock.
        const bool avatar = path[0] == 'a';
        const std::string name = path.substr(avatar ? 7 : 6);
        Reply r;
        r.type = "image/png";
        bool found = false;
        if (avatar) {
            // The uid sits between the 9-character "portrait/" and the 4-character ".png", 13
            // characters in all: "portrait/42.png" gives "42", and a shorter name gives uid 0.
            const int uid = to_int(name.size() > 13 ? name.substr(9, name.size() - 13) : std::string(), 0);
            bool known = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                known = users_.count(uid) > 0;
            }
            found = known && pictures_.avatar(name, &r.body);
        } else {
            found = pictures_.image(name, &r.body);
            if (name == "broken.png")
                r.type = "image/png"; // claims a picture, carries none
        }
        // Unknown pictures get an HTML 404 rather than an envelope.
        if (!found) {
            r.status = 404;
            r.type = "text/html; charset=utf-8";
            r.body = "<html><body><h1>404 Not Found</h1></body></html>";
        }
        return r;
    }
    if (path == "other/File/upload")
        return upload(req);
    if (is_page(path))
        return page(path, query, form);

    // Everything below reads or changes shared state, so it runs with the lock held until the
    // reply is built.
    std::lock_guard<std::mutex> lock(mutex_);
    if (path.compare(0, 9, "download/") == 0) {
        Reply r;
        // Only the current installer name is served; the download path is free of the sign check.
        if (installerName_.empty() || path.substr(9) != installerName_)
            return fail(404, "not found", 404);
        r.body = installer_;
        r.type = "application/octet-stream";
        return r;
    }
    // Holds are checked on each API request, so machines are freed only as requests arrive.
    expire_holds();
    // The two requests that carry no common query.
    if (path == "grant/ys/token")
        return ys_token();
    if (path == "task/mission/lists")
        return task_lists(query);
    return api(path, query, form);
}

Service::Reply Service::api(const std::string& path, const Params& query, const Params& form)
{
    const std::vector<std::string> seg = split(path, '/');
    const size_t n = seg.size();
    // Only these shapes are known, so later seg[2], seg[3] or seg[4] lookups stay within the piece
    // count checked here.
    const bool known = path == "game/room/recommend" || path == "common/hotword/info"
        || path == "common/baner/info/7/app-banner" || path == "common/banner/info/7/app-banner" || (n == 5 && seg[0] == "common" && seg[1] == "version" && seg[2] == "info")
        || path == "user/info/get" || path == "grant/im/token" || path == "common/setting/pc"
        || path == "task/mission/login" || path == "user/rich/info"
        || (n == 4 && seg[0] == "common" && seg[1] == "wawa" && seg[2] == "info")
        || (n == 5 && seg[0] == "common" && seg[1] == "room" && seg[2] == "wawa")
        || (n == 4 && seg[0] == "common" && seg[1] == "room" && seg[2] == "info")
        || (n == 4 && seg[0] == "public" && seg[1] == "onlinelist")
        || (n == 4 && seg[0] == "common" && seg[1] == "user" && seg[2] == "info")
        || (n == 3 && seg[0] == "game" && seg[1] == "logic");
    // An unknown path is answered 404 before the sign check, so it never reports a sign failure.
    if (!known)
        return fail(404, "接口不存在", 404);
    if (!common_query_ok(query))
        return fail(kCodeSign, "签名校验失败", 403);

    if (path == "game/room/recommend")
        return room_list(query);
    if (path == "common/hotword/info")
        return ok({{"list", hotWords_}});
    // The service answers the misspelt address the client asks first, and
    // the fallback alike.
    if (path == "common/baner/info/7/app-banner" || path == "common/banner/info/7/app-banner")
        return banners();
    // Reached only by the five-piece "common/version/info/..." shape, since no other known path
    // has "version" second.
    if (seg[1] == "version")
        return version();
    if (seg[0] == "common" && seg[1] == "wawa")
        return doll_info(to_int(seg[3], -1));
    if (seg[0] == "common" && seg[1] == "room" && seg[2] == "wawa")
        return room_catches(to_int(seg[3], -1), to_int(seg[4], 1));
    if (seg[0] == "common" && seg[1] == "room" && seg[2] == "info")
        return room_info(to_int(seg[3], -1));
    if (seg[0] == "public")
        return online_list(to_int(seg[2], -1), to_int(seg[3], 1));
    if (seg[0] == "common" && seg[1] == "user")
        return public_user(to_int(seg[3], -1));

    // Everything below acts for the signed-in player.
    User* u = session_user(query);
    if (!u)
        return fail(kCodeSession, "登录已失效，请重新登录");
    if (path == "user/info/get")
        return user_info(*u);
    if (path == "grant/im/token")
        return im_token(*u);
    if (path == "common/setting/pc")
        return ok({{"appDownloadAward", true}});
    if (path == "task/mission/login")
        return ok({{"status", u->signin}});
    if (path == "user/rich/info")
        return ok({{"coin", u->d.coin}, {"fishball", u->d.fishball}, {"coupon", u->d.coupon}});
    // Only "game/logic/<op>" is left at this point, so seg[2] is the operation.
    return game(seg[2], *u, form);
}

Service::Reply Service::room_list(const Params& query)
{
    // A page below 1, or one that does not parse, becomes page 1; a page past the end gives an
    // empty list.
    const int page = std::max(1, to_int(param(query, "page"), 1));
    json list = json::array();
    int index = 0;
    for (const auto& entry : rooms_) {
        // Rooms are taken in id order, so page 2 holds indices 20 through 39.
        if (index >= (page - 1) * kPageSize && index < page * kPageSize)
            list.push_back(room_json(entry.second));
        ++index;
    }
    return ok({{"list", list}});
}

Service::Reply Service::banners()
{
    json list = json::array();
    for (int i = 1; i <= 3; ++i)
        list.push_back({{"openUrl", base_url() + "pc/activity/" + std::to_string(i) + ".html"},
                        {"resource", base_url() + "image/banner/" + std::to_string(i) + ".png"}});
    return ok({{"list", list}});
}

Service::Reply Service::version()
{
    return ok(version_);
}

Service::Reply Service::user_info(const User& u)
{
    return ok(user_json(u));
}

Service::Reply Service::im_token(User& u)
{
    return ok({{"accid", u.accid}, {"acctoken", u.acctoken}});
}

Service::Reply Service::ys_token()
{
    Reply r;
    // The token depends only on the port and salt, so it is the same on every call; it expires a
    // week later.
    r.body = dump({{"code", 0}, {"message", "ok"},
                   {"data", {{"accessToken", "at.standin" + md5_hex(std::to_string(port_) + options_.salt)},
                             {"expireTime", now_ms() + 7LL * 24 * 3600 * 1000}}}});
    return r;
}

Service::Reply Service::task_lists(const Params& query)
{
    const std::string sid = param(query, "sid");
    auto it = sessions_.find(sid);
    // Needs a session but no common query or sign.
    if (sid.empty() || it == sessions_.end())
        return fail(kCodeSession, "登录已失效，请重新登录");
    const User& u = ensure_user(it->second);
    // 1: can be collected now, 2: collected on the task page.
    auto status = [&](const char* name, bool done) { return u.collected.count(name) ? 2 : (done ? 1 : 0); };
    const json daily = {{"tasks", json::array({{{"name", "每日登录"}, {"status", status("每日登录", true)}},
                                               {{"name", "抓娃娃3次"}, {"status", status("抓娃娃3次", u.games >= 3)}},
                                               {{"name", "分享给好友"}, {"status", 0}}})}};
    const json starter = {{"tasks", json::array({{{"name", "完善资料"}, {"status", status("完善资料", true)}},
                                                 {{"name", "首次充值"}, {"status", 0}}})}};
    return ok({{"list", json::array({daily, starter})}});
}

Service::Reply Service::doll_info(int id)
{
    // Ids above the doll count wrap through doll() instead of failing; only ids below 1 are
    // refused.
    if (id < 1)
        return fail(kCodeNotFound, "娃娃不存在");
    const Doll& d = doll(id);
    const std::string sid = std::to_string(d.id);
    return ok({{"id", id}, {"name", d.name}, {"size", d.size}, {"flag", 0}, {"code", "WW" + sid},
               {"coin", d.coin}, {"fissBall", d.fishBall}, {"coupon", d.coupon}, {"recoverCoin", d.recoverCoin},
               {"exchangeFishball", d.exchangeFishball}, {"icon", "i:doll/" + sid + "_icon.png"},
               {"pic", "i:doll/" + sid + ".png"}, {"brand", d.brand}, {"suitAge", d.suitAge},
               {"detailPics", "i:detail/" + sid + "_1.png,i:detail/" + sid + "_2.png"}, {"filler", d.filler},
               {"material", d.material}});
}

Service::Reply Service::room_catches(int room, int page)
{
    auto it = rooms_.find(room);
    if (it == rooms_.end())
        return fail(kCodeNotFound, "房间不存在");
    json list = json::array();
    // Only page 1 has entries, at most 20 of the newest catches, because settle() adds new ones at
    // the front.
    if (page == 1)
        for (const json& c : it->second.catches) {
            list.push_back(c);
            if (list.size() >= static_cast<size_t>(kPageSize))
                break;
        }
    return ok({{"list", list}});
}

Service::Reply Service::room_info(int room)
{
    auto it = rooms_.find(room);
    if (it == rooms_.end())
        return fail(kCodeNotFound, "房间不存在");
    const Room& r = it->second;
    json user = {{"uid", 0}, {"no", 0}, {"nickname", ""}, {"portrait", ""}, {"gender", 0}, {"verified", 0},
                 {"level", 0}, {"spoils", 0}};
    // A free machine or an unknown player gives the zeroed user.
    auto player = users_.find(r.playerUid);
    if (r.playerUid > 0 && player != users_.end())
        user = user_info_json(player->second);
    return ok({{"state", r.state}, {"user", user}});
}

Service::Reply Service::online_list(int room, int page)
{
    auto it = rooms_.find(room);
    if (it == rooms_.end())
        return fail(kCodeNotFound, "房间不存在");
    const Room& r = it->second;
    std::vector<int> uids = r.viewers;
    // Joined uids not already among the viewers follow them; entries of zero or less are counted
    // in the total but never listed.
    for (const auto& j : r.joined)
        if (j.first > 0 && std::find(uids.begin(), uids.end(), j.first) == uids.end())
            uids.push_back(j.first);
    json list = json::array();
    // Page 1 lists positions 0 to 9 and page 2 positions 10 to 19; a page below 1 lists nothing.
    for (size_t i = static_cast<size_t>(std::max(0, page - 1) * kViewerPage); i < uids.size() && page >= 1
         && i < static_cast<size_t>(page * kViewerPage); ++i) {
        // ensure_user() makes a default user for a viewer uid missing from users_.
        const User& u = ensure_user(uids[i]);
        list.push_back({{"uid", u.d.uid}, {"exp", u.d.exp}, {"nickname", u.d.nickname},
                        {"portrait", "a:portrait/" + std::to_string(u.d.uid) + ".png"}, {"gender", u.d.gender},
                        {"verified", 0}});
    }
    return ok({{"total", audience(r)}, {"list", list}});
}

Service::Reply Service::public_user(int uid)
{
    auto it = users_.find(uid);
    if (it == users_.end())
        return fail(4, "用户不存在");
    return ok(user_info_json(it->second));
}

Service::Reply Service::game(const std::string& op, User& u, const Params& form)
{
    if (op == "start")
        return game_start(u, form);
    if (op == "result")
        return game_result(u, form);
    if (op == "release") {
        auto it = rooms_.find(to_int(param(form, "id"), -1));
        // Only the machine's own player can release it; any other release still answers ok and
        // changes nothing.
        if (it != rooms_.end() && it->second.playerUid == u.d.uid) {
            // Left before the claw moved at all: the game is given back.
            auto o = orders_.find(it->second.order);
            // Refunds once, and only before any steering or settlement: a coupon game gets its
            // coupon back, a coin game its price.
            if (o != orders_.end() && !o->second.settled && !o->second.steered && !o->second.refunded) {
                o->second.refunded = true;
                if (o->second.coupon)
                    ++u.d.coupon;
                else
                    u.d.coin += o->second.price;
            }
            free_machine(it->second);
        }
        return ok(json::object());
    }
    if (op == "rocker_click" || op == "rocker_start" || op == "rocker_stop" || op == "rocker_reverse") {
        const std::string orderId = param(form, "orderId");
        auto it = orders_.find(orderId);
        // Steering needs the player's own open order; once settled it is refused.
        if (it == orders_.end() || it->second.uid != u.d.uid || it->second.settled)
            return fail(kCodeNotFound, "订单不存在");
        const int direction = to_int(param(form, "direction"), -1);
        // Each accepted steering call is recorded for "_control/recorded", with -1 for numbers
        // that do not parse.
        steering_.push_back({{"orderId", orderId}, {"op", op}, {"room", to_int(param(form, "id"), -1)},
                             {"direction", direction}, {"index", to_int(param(form, "index"), -1)},
                             {"ot", param(form, "ot")}});
        it->second.steered = true;
        // Direction 4 of a click is the grab; only the first grab sets the time that settle()
        // counts play to.
        if (op == "rocker_click" && direction == 4 && !it->second.grabbed) {
            it->second.grabbed = true;
            it->second.grabbedAt = Clock::now();
        }
        // The claw follows what the player asked for.
        Claw& claw = rooms_[it->second.room].claw;
        if (op == "rocker_click")
            direction == 4 ? claw.grab(Clock::now()) : claw.click(direction);
        else if (op == "rocker_start")
            claw.start(direction, Clock::now());
        else
            claw.stop(Clock::now());
        clawMoved_.notify_all();
        return ok(json::object());
    }
    return fail(404, "接口不存在", 404);
}

Service::Reply Service::game_start(User& u, const Params& form)
{
    auto it = rooms_.find(to_int(param(form, "id"), -1));
    if (it == rooms_.end())
        return fail(kCodeNotFound, "房间不存在");
    Room& r = it->second;
    // The same player may start again, e.g. during the hold after a settled game.
    if (r.playerUid != 0 && r.playerUid != u.d.uid)
        return fail(1, "机器正在被其他玩家使用");
    const Doll& d = doll(r.doll);
    // A coupon pays for one game whatever the price, before any coins.
    const bool coupon = u.d.coupon >= 1;
    if (!coupon && u.d.coin < d.coin)
        return fail(10, "金币不足，请充值");
    if (coupon)
        --u.d.coupon;
    else
        u.d.coin -= d.coin;
    ++u.games;
    Order o;
    o.coupon = coupon;
    o.seq = ++orderSeq_;
    // The order id is the start time to the second plus 100000 plus the sequence number, e.g. the
    // first order ends in "100001".
    o.id = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString()
        + std::to_string(100000 + o.seq);
    o.room = r.id;
    o.uid = u.d.uid;
    o.price = d.coin;
    o.started = Clock::now();
    o.dateline = dateline(std::time(nullptr));
    // Drawn at every start, whatever the result mode, so the luck order after a reset depends only
    // on how many games started.
    o.luck = luck_() % 3 == 0; // about one game in three catches
    orders_[o.id] = o;
    take_machine(r, u);
    // The claw is homed and watchers woken so that a new game starts from rest.
    r.claw.home();
    clawMoved_.notify_all();
    r.order = o.id;
    return ok({{"orderId", o.id}});
}

Service::Reply Service::game_result(User& u, const Params& form)
{
    auto it = orders_.find(param(form, "orderId"));
    if (it == orders_.end() || it->second.uid != u.d.uid)
        return fail(kCodeNotFound, "订单不存在");
    Order& o = it->second;
    if (!o.settled) {
        // Polls count only before settlement; with unsettled_polls 2, the third poll settles,
        // while "never" keeps the game open for good.
        ++o.polls;
        if (resultMode_ != "never" && o.polls > unsettledPolls_)
            settle(o);
    }
    const Room& r = rooms_[o.room];
    // "state" is 0 while open, 2 caught, 3 missed; "stage" is 2 playing, 3 grabbed, 4 settled.
    return ok({{"id", o.seq}, {"dateline", o.dateline}, {"orderId", o.id}, {"uid", o.uid}, {"rid", o.room},
               {"playTimes", o.settled ? o.playTimes : 0}, {"clawTimes", o.grabbed ? 1 : 0}, {"video", ""},
               {"coin", o.price}, {"fishball", u.d.fishball}, {"coupon", u.d.coupon},
               {"awardFishball", o.settled ? o.awardFishball : 0},
               {"state", o.settled ? (o.caught ? 2 : 3) : 0}, {"stage", o.settled ? 4 : (o.grabbed ? 3 : 2)},
               {"wawa", wawa_lite(r.doll)}});
}

Service::Reply Service::upload(const httplib::Request& req)
{
    if (!req.is_multipart_form_data() || !req.has_file("file"))
        return fail(1, "没有文件");
    const httplib::MultipartFormData file = req.get_file_value("file");
    json fields = json::object();
    for (const auto& part : req.files)
        if (part.first != "file")
            fields[part.first] = part.second.content;
    std::string stored;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the name is built under the lock; the sequence number keeps names unique even for
        // the same file name.
        stored = options_.data_dir + "/uploads/" + std::to_string(++uploadSeq_) + "_" + safe_file_name(file.filename);
    }
    QFile out(QString::fromStdString(stored));
    // A file that cannot be written gives 500 and no record; a short write leaves a partial file
    // behind.
    if (!out.open(QIODevice::WriteOnly)
        || out.write(file.content.data(), static_cast<qint64>(file.content.size())) != static_cast<qint64>(file.content.size()))
        return fail(1, "保存失败", 500);
    out.close();
    auto field = [&](const char* name) { return fields.value(name, std::string()); };
    // The sign check uses the sent file name, not the stored one.
    const bool sign_ok = crash_sign_ok(field("sign"), file.filename, field("app"), field("version"), field("platform"));
    std::lock_guard<std::mutex> lock(mutex_);
    // The upload is recorded whether or not the sign matched, and only the reply tells the two
    // apart.
    uploads_.push_back({{"fields", fields}, {"filename", file.filename}, {"size", file.content.size()},
                        {"md5", md5_hex(file.content)}, {"stored", stored}, {"sign_ok", sign_ok}});
    Reply r;
    r.body = sign_ok ? dump({{"code", 0}}) : dump({{"code", 1}, {"message", "签名错误"}});
    return r;
}

Service::Reply Service::control(const std::string& what, const httplib::Request& req)
{
    json in = json::object();
    // An empty body is read as an empty object, so each field takes its default.
    if (!req.body.empty()) {
        in = json::parse(req.body, nullptr, false);
        if (in.is_discarded() || !in.is_object())
            return {400, dump({{"error", "body is not a JSON object"}})};
    }
    // Only integer JSON numbers count; strings, floats and booleans fall back.
    auto num = [&](const char* key, int fallback) {
        auto it = in.find(key);
        return (it != in.end() && it->is_number_integer()) ? it->get<int>() : fallback;
    };
    auto text = [&](const char* key, const std::string& fallback) {
        auto it = in.find(key);
        return (it != in.end() && it->is_string()) ? it->get<std::string>() : fallback;
    };
    auto answer = [](const json& j) { return Reply{200, dump(j)}; };
    auto bad = [](const std::string& why) { return Reply{400, dump({{"error", why}})}; };

    if (what == "script") {
        Rule rule;
        rule.path = text("path", "*");
        const size_t first = rule.path.find_first_not_of('/');
        // Leading slashes go, and a path of slashes only becomes "*"; the query part is cut off,
        // matching how handle() compares paths.
        rule.path = first == std::string::npos ? "*" : rule.path.substr(first);
        rule.path = rule.path.substr(0, rule.path.find('?'));
        rule.count = num("count", 1);
        rule.status = num("status", 0);
        rule.delayMs = num("delay_ms", 0);
        rule.body = text("body", "");
        // The default pad is 8 MiB, and any value below 1 becomes 1.
        rule.hugeBytes = static_cast<size_t>(std::max(1, num("huge_bytes", 8 << 20)));
        // Presence alone marks the rule as answering with a code; a code that is not an integer
        // then becomes 0.
        rule.hasCode = in.contains("code");
        rule.code = num("code", 0);
        rule.message = text("message", "");
        if (rule.count < 1 || rule.delayMs < 0 || (rule.status != 0 && (rule.status < 100 || rule.status > 599)))
            return bad("count >= 1, delay_ms >= 0, status 100..599");
        if (!rule.body.empty() && rule.body != "scrambled" && rule.body != "html" && rule.body != "empty"
            && rule.body != "huge" && rule.body != "partial")
            return bad("body is one of scrambled, html, empty, huge, partial");
        std::lock_guard<std::mutex> lock(mutex_);
        // Rules queue in order; take_rule() uses the first that matches each request.
        rules_.push_back(rule);
        return answer({{"ok", true}, {"pending", rules_.size()}});
    }

    if (what == "pictures") {
        const int side = num("side", 300);
        const std::string formName = text("form", "png");
        PictureStore::DollForm form;
        if (side < 16 || side > 4096 || !PictureStore::form_from_name(formName, &form))
            return bad("side is 16..4096, form one of png, gif_canvas, icon");
        auto each = in.find("per_room");
        const bool perRoom = each != in.end() && each->is_boolean() && each->get<bool>();
        // Drawn before the answer, outside the lock: big ones take a while.
        pictures_.replace_dolls(dolls_, side, form);
        std::lock_guard<std::mutex> lock(mutex_);
        pictureSide_ = side;
        pictureForm_ = formName;
        picturePerRoom_ = perRoom;
        return answer({{"side", side}, {"form", formName}, {"per_room", perRoom}});
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (what == "reset") {
        reset_state();
        return answer({{"ok", true}});
    }
    if (what == "login") {
        const int uid = num("uid", 0);
        if (uid < 1)
            return bad("uid >= 1");
        User& u = ensure_user(uid);
        if (in.contains("nickname"))
            u.d.nickname = text("nickname", u.d.nickname);
        // Each login makes a new session, and earlier sessions of the same user stay valid.
        const std::string sid = random_hex(16);
        sessions_[sid] = uid;
        return answer({{"sid", sid}, {"uid", uid}, {"accid", u.accid}});
    }
    if (what == "qr") {
        // Who the next scans of the QR log-in page log in.
        const int uid = num("uid", 0);
        if (uid < 1)
            return bad("uid >= 1");
        // Kept until the next call or a reset, which puts back the demo uid.
        qrUid_ = uid;
        return answer({{"uid", uid}});
    }
    if (what == "logout") {
        // Unknown sids are ignored, and the reply is ok either way.
        sessions_.erase(text("sid", ""));
        return answer({{"ok", true}});
    }
    if (what == "user") {
        const int uid = num("uid", 0);
        if (uid < 1)
            return bad("uid >= 1");
        User& u = ensure_user(uid);
        // Each field given replaces the value, and a field left out keeps its current value.
        u.d.coin = num("coin", u.d.coin);
        u.d.fishball = num("fishball", u.d.fishball);
        u.d.coupon = num("coupon", u.d.coupon);
        u.signin = num("signin", u.signin);
        if (in.contains("nickname"))
            u.d.nickname = text("nickname", u.d.nickname);
        return answer({{"uid", uid}, {"coin", u.d.coin}, {"fishball", u.d.fishball}, {"coupon", u.d.coupon},
                       {"signin", u.signin}, {"accid", u.accid}});
    }
    if (what == "result") {
        const std::string mode = text("mode", resultMode_);
        if (mode != "auto" && mode != "caught" && mode != "missed" && mode != "never")
            return bad("mode is one of auto, caught, missed, never");
        resultMode_ = mode;
        // A negative count becomes 0, so the first poll settles.
        unsettledPolls_ = std::max(0, num("unsettled_polls", unsettledPolls_));
        return answer({{"mode", resultMode_}, {"unsettled_polls", unsettledPolls_}});
    }
    if (what == "rooms") {
        const int add = num("add", 0);
        if (add < 0 || add > 1000)
            return bad("add is 0..1000");
        add_rooms(add);
        return answer({{"count", rooms_.size()}});
    }
    if (what == "room") {
        // Puts a machine into a state by hand, e.g. occupied by another player.
        auto it = rooms_.find(num("id", -1));
        if (it == rooms_.end())
            return bad("unknown room");
        const int uid = num("uid", 0);
        // A positive uid occupies the machine as an npc that expire_holds() never frees; otherwise
        // the machine is freed.
        if (uid > 0) {
            take_machine(it->second, ensure_user(uid));
            it->second.npc = true;
        } else {
            free_machine(it->second);
        }
        return answer(room_json(it->second));
    }
    if (what == "update") {
        const int code = num("versionCode", kVersionCode + 1);
        // The size is clamped to 1 byte through 64 MiB.
        const int size = std::max(1, std::min(num("size_bytes", 64 * 1024), 64 << 20));
        installerName_ = "morvik32_" + std::to_string(code) + ".exe";
        installer_.assign("MZ");
        installer_.reserve(static_cast<size_t>(size));
        // The installer begins with "MZ", then bytes from (i*31 + code) mod 256, so the same code
        // and size give the same bytes.
        for (int i = 2; i < size; ++i)
            installer_ += static_cast<char>((i * 31 + code) & 0xFF);
        const std::string url = base_url() + "download/" + installerName_;
        // The md5 defaults to the digest of the bytes that download/ serves, unless the body names
        // another.
        version_ = {{"version", text("version", "1.0.1")}, {"md5", text("md5", md5_hex(installer_))},
                    {"openUrl", text("openUrl", url)}, {"tips", text("tips", "发现新版本")},
                    {"content", text("content", "1. 修复了一些问题\n2. 提升了视频流畅度")},
                    {"size", std::to_string(size)}, {"client", 7}, {"versionCode", code},
                    {"publishTime", static_cast<int>(std::time(nullptr))}, {"force", num("force", 1)}};
        return answer(version_);
    }
    if (what == "live/questions")
        return answer({{"claw", clawQuestions_}, {"events", eventQuestions_}});
    // A path filter compares exactly, so it needs the stored form without leading slashes.
    if (what == "recorded") {
        const std::string only = text("path", "");
        json requests = json::array();
        for (const json& r : requests_)
            if (only.empty() || r["path"] == only)
                requests.push_back(r);
        return answer({{"requests", requests}, {"steering", steering_}, {"uploads", uploads_}});
    }
    if (what == "live/barrage") {
        auto it = rooms_.find(num("room", -1));
        if (it == rooms_.end() || !in.contains("event") || !in["event"].is_object())
            return bad("room and event object needed");
        // The event is stored as given, with a "seq" added by push_event().
        push_event(it->second, in["event"]);
        return answer({{"ok", true}, {"seq", eventSeq_}});
    }
    if (what == "live/im") {
        const std::string accid = text("accid", "");
        if (accid.empty())
            return bad("accid needed");
        // "count" queues that many copies at once (a flood, for tests).
        const int count = std::clamp(num("count", 1), 1, static_cast<int>(kKeptMessages));
        for (int i = 0; i < count; ++i)
            push_im(accid, in.contains("message") ? in["message"] : json::object());
        return answer({{"ok", true}, {"server_msg_id", messageSeq_}});
    }
    return {404, dump({{"error", "unknown control " + what}})};
}

Service::Reply Service::live(const std::string& what, const httplib::Request& req)
{
    auto answer = [](const json& j) { return Reply{200, dump(j)}; };
    // The lock is held for the whole answer and released only while waiting.
    std::unique_lock<std::mutex> lock(mutex_);
    expire_holds();
    if (req.method == "GET") {
        Params query;
        const size_t q = req.target.find('?');
        if (q != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(q + 1), query);
        // A missing or unparsable since becomes 0, which returns every kept entry.
        long long since = std::atoll(param(query, "since").c_str());
        if (what == "barrage/events") {
            // With wait=1 an answer without events waits for one (ten
            // seconds at most), so a quiet room costs its listeners nothing.
            const bool wait = param(query, "wait") == "1";
            const auto until = Clock::now() + std::chrono::seconds(10);
            for (;;) {
                json events = json::array();
                // next stays at since when nothing is new, so the caller can pass it back
                // unchanged.
                long long next = since;
                auto it = rooms_.find(to_int(param(query, "room"), -1));
                if (it != rooms_.end())
                    for (const json& e : it->second.events)
                        if (e["seq"].get<long long>() > since) {
                            events.push_back(e);
                            next = e["seq"].get<long long>();
                        }
                // It answers at once without wait, with events, for an unknown room, on stop, or
                // after ten seconds.
                if (!wait || !events.empty() || it == rooms_.end() || stopping_ || Clock::now() >= until) {
                    ++eventQuestions_;
                    return answer({{"next", next}, {"events", events}});
                }
                // Waits in slices of 500 ms with the lock released, then looks again at the room.
                roomEvent_.wait_for(lock, std::chrono::milliseconds(500));
            }
        }
        if (what == "video/claw")
            return video_claw(query, lock);
        if (what == "im/messages") {
            const std::string accid = param(query, "accid");
            // The cursor is kept per accid, so a message already returned is not returned again
            // even when the client sends an older since.
            long long& cursor = imCursor_[accid];
            const long long from = std::max(since, cursor);
            json messages = json::array();
            long long next = from;
            auto it = im_.find(accid);
            if (it != im_.end())
                for (const json& m : it->second)
                    if (m["server_msg_id"].get<long long>() > from) {
                        messages.push_back(m);
                        next = m["server_msg_id"].get<long long>();
                    }
            cursor = next;
            return answer({{"next", next}, {"messages", messages}});
        }
        return {404, dump({{"error", "unknown"}})};
    }

    json in = json::parse(req.body, nullptr, false);
    if (in.is_discarded() || !in.is_object())
        return {400, dump({{"ok", false}})};
    auto num = [&](const char* key, int fallback) {
        auto it = in.find(key);
        return (it != in.end() && it->is_number_integer()) ? it->get<int>() : fallback;
    };
    auto text = [&](const char* key) {
        auto it = in.find(key);
        return (it != in.end() && it->is_string()) ? it->get<std::string>() : std::string();
    };
    if (what == "barrage/login") {
        const int uid = num("uid", 0);
        // A uid of -1 is accepted without a session, and a positive uid must match its sid's user;
        // anything else fails.
        bool okay = uid == -1;
        if (uid > 0) {
            auto it = sessions_.find(text("sid"));
            okay = it != sessions_.end() && it->second == uid;
        }
        return answer({{"ok", okay}});
    }
    if (what == "barrage/join" || what == "barrage/leave") {
        auto it = rooms_.find(num("room", -1));
        const int uid = num("uid", 0);
        // Uid 0 is refused; negative uids may join and count in the audience by their join count.
        if (it == rooms_.end() || uid == 0)
            return answer({{"ok", false}});
        Room& r = it->second;
        if (what == "barrage/join") {
            // Joins are counted per uid, so two joins need two leaves.
            ++r.joined[uid];
        } else {
            auto j = r.joined.find(uid);
            if (j == r.joined.end())
                return answer({{"ok", false}});
            if (--j->second <= 0)
                r.joined.erase(j);
        }
        // Each join or leave sends event 16 with the new audience count.
        push_event(r, {{"event", 16}, {"audience", audience(r)}, {"starlight", r.starlight}});
        return answer({{"ok", true}});
    }
    if (what == "barrage/send") {
        auto it = rooms_.find(num("room", -1));
        if (it == rooms_.end())
            return answer({{"ok", false}});
        push_event(it->second, {{"event", 5}, {"uid", num("uid", 0)}, {"nickname", text("nickname")},
                                {"text", text("text")}});
        return answer({{"ok", true}});
    }
    if (what == "im/login") {
        const std::string accid = text("accid");
        bool okay = false;
        // Checks every user with that accid; the token must match its IM token.
        for (const auto& u : users_)
            if (!accid.empty() && u.second.accid == accid)
                okay = u.second.acctoken == text("token");
        return answer({{"ok", okay}});
    }
    return {404, dump({{"error", "unknown"}})};
}

} // namespace standin
