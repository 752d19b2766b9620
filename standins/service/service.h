#pragma once
// The stand-in service: state, routes, control surface and live relay.
#include "claw.h"
#include "demo_data.h"
#include "pictures.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace standin {

struct Options
{
    int port = 18080;
    std::string salt = "kq47!@^(p+=b93";
    std::string data_dir;
    std::string demo_sid;
};

class Service
{
public:
    using json = nlohmann::json;
    using Clock = std::chrono::steady_clock;

    Service(Options options, PictureStore& pictures);

    // Routes every request of the server to this service.
    void install(httplib::Server& server);
    // The bound port, for the absolute addresses in replies.
    void set_port(int port);
    // Ends scripted delays early so the server can stop; only stores an
    // atomic, so a signal handler may call it.
    void shutdown();

private:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string type = "application/json; charset=utf-8";
    };

    struct User
    {
        DemoUser d;
        std::string accid;
        std::string acctoken;
        int signin = 0; // status of the daily sign-in check
        int games = 0;
        std::set<std::string> collected; // tasks whose reward was taken on the task page
        std::deque<std::pair<std::string, std::string>> caught; // (doll, date) of this run's catches, newest first
    };

    struct Room
    {
        int id = 0;
        int doll = 0;
        int state = 2;
        int stateVer = 1;
        int playerUid = 0;
        bool npc = false; // held by a player of the demo data, never times out
        std::string order;
        Clock::time_point holdUntil;
        int starlight = 0;
        std::vector<int> viewers;
        std::map<int, int> joined; // uid -> joins (guests share uid -1)
        std::deque<json> events;
        std::deque<json> catches;
        Claw claw;
    };

    struct Order
    {
        std::string id;
        int seq = 0;
        int room = 0;
        int uid = 0;
        int price = 0;
        int polls = 0;
        bool grabbed = false;
        bool steered = false; // any steering or the grab reached the machine
        bool coupon = false;  // paid with a coupon, not coins
        bool refunded = false;
        bool settled = false;
        bool caught = false;
        bool luck = false; // the seeded choice, used unless a result is forced
        int awardFishball = 0;
        int playTimes = 0;
        Clock::time_point started;
        Clock::time_point grabbedAt;
        std::string dateline;
    };

    struct Rule
    {
        std::string path; // "*" for every API path
        int count = 1;
        int status = 0;   // 0: keep the reply's own status
        int delayMs = 0;
        std::string body; // "", "scrambled", "html", "empty", "huge"
        size_t hugeBytes = 8u << 20;
        bool hasCode = false;
        int code = 0;
        std::string message;
    };

    using Params = httplib::Params;

    void handle(const httplib::Request& req, httplib::Response& res);
    Reply route(const std::string& path, const Params& query, const Params& form, const httplib::Request& req);
    Reply api(const std::string& path, const Params& query, const Params& form);
    Reply control(const std::string& what, const httplib::Request& req);
    Reply live(const std::string& what, const httplib::Request& req);
    // The web pages the client shows (pages.cpp); takes the state lock.
    static bool is_page(const std::string& path);
    Reply page(const std::string& path, const Params& query, const Params& form);
    bool task_open(const User& u, const std::string& name) const;

    // Replies of the API paths; state lock held.
    Reply room_list(const Params& query);
    Reply banners();
    Reply version();
    Reply user_info(const User& u);
    Reply im_token(User& u);
    Reply task_lists(const Params& query);
    Reply doll_info(int doll);
    Reply room_catches(int room, int page);
    Reply room_info(int room);
    Reply online_list(int room, int page);
    Reply public_user(int uid);
    Reply game(const std::string& op, User& u, const Params& form);
    Reply game_start(User& u, const Params& form);
    Reply game_result(User& u, const Params& form);
    Reply upload(const httplib::Request& req);
    Reply video_claw(const Params& query, std::unique_lock<std::mutex>& lock);
    Reply ys_token();
    // The installer download and how it misbehaves on request (update.cpp).
    void install_update(httplib::Server& server);
    void serve_installer(const httplib::Request& req, httplib::Response& res);
    void control_installer(const httplib::Request& req, httplib::Response& res);

    // Microseconds since 1970: above any number a service started earlier
    // gave out, unless it gave out more than one a microsecond.
    static long long first_number();
    void reset_state();
    void add_rooms(int count);
    User& ensure_user(int uid);
    User* session_user(const Params& query);
    bool common_query_ok(const Params& query) const;
    bool take_rule(const std::string& path, Rule* rule);
    void sleep_for(int ms);
    void expire_holds();
    void take_machine(Room& room, User& u);
    void free_machine(Room& room);
    void settle(Order& o);
    void push_event(Room& room, json event);
    void push_im(const std::string& accid, json message);
    int audience(const Room& room) const;

    json envelope(int code, const std::string& message, const json& data) const;
    Reply ok(const json& data) const;
    Reply fail(int code, const std::string& message, int status = 200) const;
    json wawa_lite(int doll) const;
    json user_json(const User& u) const;
    json user_info_json(const User& u) const;
    json room_json(const Room& r) const;
    json catch_json(const Room& r, const User& u, const std::string& orderId, std::time_t when) const;
    std::string stream(int room, bool slave) const;
    std::string base_url() const;
    std::string random_hex(int bytes);
    const Doll& doll(int id) const;

    Options options_;
    PictureStore& pictures_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::atomic<bool> stopping_{false};
    // Told whenever a claw is moved by a request (or put back home).
    std::condition_variable clawMoved_;
    // Told whenever a room event is queued.
    std::condition_variable roomEvent_;
    // Answered, for tests of what the stand-in libraries cost.
    long long clawQuestions_ = 0;
    long long eventQuestions_ = 0;

    std::vector<Doll> dolls_;
    std::map<int, User> users_;
    std::map<std::string, int> sessions_;
    std::map<int, Room> rooms_;
    std::map<std::string, Order> orders_;
    std::deque<Rule> rules_;
    std::string resultMode_ = "auto";
    // Doll pictures served in place of the normal ones (/_control/pictures).
    int pictureSide_ = 0; // 0: the normal ones
    std::string pictureForm_ = "png";
    bool picturePerRoom_ = false; // each room names its picture by an address of its own
    int unsettledPolls_ = 2;
    json version_;
    std::string installer_;
    std::string installerName_;
    std::string installerMode_; // "", "corrupt", "truncate", "endless"
    std::map<std::string, std::deque<json>> im_;
    // Per account: the last message number delivered. Like the real
    // service, a message is delivered once, whatever a new log-in asks for.
    std::map<std::string, long long> imCursor_;
    std::vector<std::string> hotWords_;
    std::map<std::string, int> qrTickets_; // QR log-in tickets not yet scanned
    int qrUid_ = kDemoUid;                  // who a scan logs in

    std::vector<json> requests_;
    std::vector<json> steering_;
    std::vector<json> uploads_;

    // Kept across resets, and started from the clock so that they also rise
    // across restarts: a poller's cursor from before stays below them.
    long long eventSeq_ = first_number();
    long long messageSeq_ = first_number();
    int orderSeq_ = 0;
    int uploadSeq_ = 0;
    std::mt19937 luck_;
    std::mt19937_64 random_;
};

} // namespace standin
