// Stand-in of the IM library: the entries the client binds, a delivery
// thread of its own, an autopilot that logs in and stays quiet, a live mode
// that logs in at the local service and polls it for messages, and test
// controls. Built twice: in full, and (NIM_STANDIN_PARTIAL) without a few
// entries, so that the binding's missing-entry path meets a real loader.
#include "c_boundary.h"
#include "call_log.h"
#include "kept_connection.h"
#include "library_thread.h"
#include "nim_standin_control.h"

#include "nim/nim_c_api.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// Entries get C linkage and default visibility, so the loader finds each one by its plain C name
// whatever the build's default symbol visibility is.
#define NIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Stands in the call log for a secret that was given: a password becomes "password=***", and an
// empty one is logged as "password=", so tests can see whether one was passed without seeing it.
constexpr const char* kSecret = "***";

// The callback signature a registration kind is called with; deliver casts the stored untyped
// pointer back to the function type this names.
enum class Shape { Json, Receive, Filter, Rescode, Recall };

// Every kind that do_register stores and standin_im_inject accepts is a key here, so the at()
// lookup in deliver always finds its kind; several names can share a shape, as the four receive
// kinds do.
const std::map<std::string, Shape>& kinds()
{
    // Never destroyed, like the state: deliveries may still look it up at exit.
    static const auto* table = new std::map<std::string, Shape>{
        {"receive", Shape::Receive},
        {"receive_msgs", Shape::Receive},
        {"broadcast", Shape::Receive},
        {"broadcast_msgs", Shape::Receive},
        {"notification_filter", Shape::Filter},
        {"ack", Shape::Json},
        {"kickout", Shape::Json},
        {"disconnect", Shape::Json},
        {"multispot_login", Shape::Json},
        {"kickout_other_client", Shape::Json},
        {"auto_relogin", Shape::Json},
        {"sync_multiport_push_config", Shape::Rescode},
        {"recall", Shape::Recall},
    };
    return *table;
}

// One map holds callbacks of all shapes, so the pointer is kept untyped; user is handed back to
// the callback unchanged.
struct Registration
{
    void* callback = nullptr;
    const void* user = nullptr;
};

// All shared state of the library; mutex guards every field except thread, which locks itself, and
// callbacks, which is atomic.
struct State
{
    // Every callback of the library runs on this one thread; entries only post to it.
    standin::LibraryThread thread;

    // Never held while a client callback runs: deliver copies the registration and lets go before
    // calling, so a callback may call entries that take this lock.
    std::mutex mutex;
    // Keyed by kind; registering the same kind again replaces the earlier callback and user value.
    std::map<std::string, Registration> registrations;
    // Per entry name, the replies its next call sends instead of its own; take_script removes the
    // list, so it is used once.
    std::map<std::string, std::vector<std::string>> scripted_texts;
    // One pending result per entry name; a second script before the call replaces the first.
    std::map<std::string, int> scripted_results;
    std::vector<std::string> calls;
    // Starts at 0 and is incremented before use, so a log-in's tag is at least 1, while 0 marks
    // deliveries that outlive a log-out.
    uint64_t login_gen = 0; // tags the deliveries of the current log-in
    // Set only by the last task a successful log-in queues, and only when that log-in is still the
    // current one.
    bool logged_in = false;
    // True while a live log-in is current; poll_messages checks it both before and after its
    // request.
    bool polling = false;
    std::string account;
    // MORVIK_LIVE_URL with its trailing slashes removed, or empty in autopilot mode.
    std::string live_url;
    // Message cursor sent to the service; reset to 0 at each log-in and replaced by the reply's
    // "next" when that is a 64-bit integer.
    int64_t since = 0;
    // Atomic, so standin_im_callback_count reads it without taking the mutex.
    std::atomic<int> callbacks{0};
};

// Declared ahead so stop_thread can reach the state that state() registers it for.
State& state();

// Runs at exit: ends the library thread so that no delivery runs while later exit work tears
// statics down.
void stop_thread()
{
    state().thread.stop();
}

// Handlers registered with atexit after an object was built run before that object's destructor,
// so stop_thread runs before the statics built earlier are destroyed; the table of kinds is built
// first for the same reason.
State& state()
{
    // Never destroyed. The thread ends at exit (or unload) before the
    // statics it might use are destroyed.
    static State* s = [] {
        kinds();
        std::atexit(&stop_thread);
        return new State;
    }();
    return *s;
}

// Null becomes an empty string, so every entry accepts null text and logs it as nothing.
std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

// One-line JSON, so each payload and each logged config stays on a single line of the call log.
std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// True only when the whole text is valid JSON; the error text is dropped.
bool parse(const std::string& s, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(s.data(), s.data() + s.size(), &out, &errors);
}

void record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.push_back(line);
}

// Hands over and removes the whole list, so only the next call of the entry uses it; true even for
// an empty list.
bool take_script(const std::string& entry, std::vector<std::string>& texts)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().scripted_texts.find(entry);
    if (it == state().scripted_texts.end())
        return false;
    texts = std::move(it->second);
    state().scripted_texts.erase(it);
    return true;
}

// When nothing is scripted, result is left untouched, so the caller's default stands.
bool take_result(const std::string& entry, int& result)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().scripted_results.find(entry);
    if (it == state().scripted_results.end())
        return false;
    result = it->second;
    state().scripted_results.erase(it);
    return true;
}

// Runs on the library thread: calls the registration of the kind as it is now.
void deliver(const std::string& kind, const std::string& payload)
{
    // Looked up when the delivery runs, not when it was posted, so the callback registered last is
    // the one called.
    Registration reg;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto it = state().registrations.find(kind);
        // Kinds never registered, or registered with a null callback, are dropped without being
        // counted.
        if (it == state().registrations.end() || !it->second.callback)
            return;
        reg = it->second;
    }
    // Counted before the call, so a callback that throws is still counted.
    ++state().callbacks;
    switch (kinds().at(kind)) {
    case Shape::Json:
        reinterpret_cast<nim_json_transport_cb_func>(reg.callback)(payload.c_str(), reg.user);
        break;
    case Shape::Receive:
        reinterpret_cast<nim_talk_receive_cb_func>(reg.callback)(payload.c_str(), "", reg.user);
        break;
    case Shape::Filter:
        reinterpret_cast<nim_talk_filter_cb_func>(reg.callback)(payload.c_str(), "", reg.user);
        break;
    case Shape::Rescode:
        // Rescode and recall deliveries always pass 200 as the code.
        reinterpret_cast<nim_client_rescode_cb_func>(reg.callback)(200, payload.c_str(), reg.user);
        break;
    case Shape::Recall:
        reinterpret_cast<nim_talk_recall_cb_func>(reg.callback)(200, payload.c_str(), "", reg.user);
        break;
    }
}

// Kind and payload are copied into the task, so the caller's strings may go at once.
void post_delivery(uint64_t tag, const std::string& kind, const std::string& payload)
{
    state().thread.post(tag, [kind, payload] { deliver(kind, payload); });
}

// Calls the given callback directly rather than a registration; with a null callback nothing is
// queued and nothing is counted.
void post_json_reply(uint64_t tag, nim_json_transport_cb_func cb, const void* user, const std::string& payload)
{
    if (!cb)
        return;
    state().thread.post(tag, [cb, user, payload] {
        ++state().callbacks;
        cb(payload.c_str(), user);
    });
}

// Every registration entry comes here; the log line keeps the entry name and its json_extension.
void do_register(const char* entry, const std::string& kind, void* cb, const void* user, const char* ext)
{
    {
        // Logged and swapped in one step: a delivery that starts after this
        // calls the new callback.
        std::lock_guard<std::mutex> lock(state().mutex);
        state().calls.push_back(std::string(entry) + " json_extension=" + text(ext));
        // A null callback is stored too: the kind keeps its key but deliver skips it.
        state().registrations[kind] = {cb, user};
    }
    // The old callback may still be in a delivery under way: the caller may
    // free what it uses once this returns.
    auto guard = state().thread.delivery_lock();
}

// --- live mode ---

size_t collect(char* data, size_t size, size_t count, void* out)
{
    // Appends each chunk to the string; returning the full count tells curl all of it was taken.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Progress callback of the transfer: a nonzero answer aborts it once stop() was asked for, so a
// stop joining the thread does not wait out the timeout.
int abort_when_stopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return state().thread.stopping() ? 1 : 0;
}

bool http(const std::string& url, const std::string* post_body, std::string& body)
{
    // The same handle for each request on this thread, reset to default options first so nothing
    // from the previous request carries over.
    CURL* curl = standin::KeptConnection::take();
    if (!curl)
        return false;
    // Built each time and freed after the transfer, whether or not it was used.
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, for the request and for any redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Timeouts without signals, which the process's several threads need.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // At most one second to connect and three seconds for the whole request.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 1000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Progress reporting must be on for the abort callback above to be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abort_when_stopping);
    // Without a body this is a GET; with one it becomes a POST with a JSON content type.
    if (post_body) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->c_str());
    }
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // True only when the transfer worked and the answer was 200; a reply of 404 gives false, with
    // its body still collected.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    return rc == CURLE_OK && status == 200;
}

// Percent-encodes the account for a query string; an empty result when curl gives nothing back.
std::string escape(const std::string& value)
{
    std::string out;
    char* escaped = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
    if (escaped) {
        out = escaped;
        curl_free(escaped);
    }
    return out;
}

// step_text(200, 2) gives {"err_code":200,"login_step":2,"relogin":false,"retrying":false}.
std::string step_text(int code, int step)
{
    Json::Value v;
    v["err_code"] = code;
    v["login_step"] = step;
    v["relogin"] = false;
    v["retrying"] = false;
    return compact(v);
}

// Declared ahead because post_login_steps installs it as the tick.
void poll_messages();

// All replies and the final task carry the log-in's tag, so a log-out or cleanup before they run
// drops them.
void post_login_steps(uint64_t gen, nim_json_transport_cb_func cb, const void* user, int code)
{
    // A failure is reported once, as step 1 with the code, e.g. 414, and the state stays logged
    // out.
    if (code != 200) {
        post_json_reply(gen, cb, user, step_text(code, 1));
        return;
    }
    // Success is reported as four replies with login_step 0, 1, 2 and 3, queued ahead of the task
    // that marks the state logged in.
    for (int step = 0; step <= 3; ++step)
        post_json_reply(gen, cb, user, step_text(200, step));
    // Logged in once the last step has been reported.
    state().thread.post(gen, [gen] {
        std::lock_guard<std::mutex> lock(state().mutex);
        // A newer log-in, log-out or cleanup may have run since this was queued; only the current
        // log-in may mark itself logged in.
        if (gen == state().login_gen) {
            state().logged_in = true;
            // Polling, every 500 ms, only in live mode; autopilot stays quiet after logging in.
            state().polling = !state().live_url.empty();
            if (state().polling)
                state().thread.set_tick(&poll_messages, std::chrono::milliseconds(500));
        }
    });
}

// The service's values are taken only with the type and range the client
// reads them with; anything else becomes the default. A number past what
// 64 bits hold would otherwise throw out of the conversion.
Json::Value text_of(const Json::Value& m, const char* key)
{
    // An absent key or a value of any other type becomes "".
    const Json::Value& v = m[key];
    return v.isString() ? v : Json::Value("");
}

// Accepts only what fits in an unsigned 64-bit value; -1, 1e30 or "5" become 0.
Json::Value unsigned64_of(const Json::Value& m, const char* key)
{
    const Json::Value& v = m[key];
    return v.isUInt64() ? Json::Value(v.asUInt64()) : Json::Value(0);
}

// Unsigned 32-bit only: 4294967296 or -3 become 0.
Json::Value unsigned_of(const Json::Value& m, const char* key)
{
    const Json::Value& v = m[key];
    return v.isUInt() ? Json::Value(v.asUInt()) : Json::Value(0);
}

// Leaves out unchanged when the value is not a 64-bit integer, so a missing "next" keeps the old
// cursor.
bool int64_of(const Json::Value& v, int64_t& out)
{
    if (!v.isInt64())
        return false;
    out = v.asInt64();
    return true;
}

// One received message addressed to the logged-in account as to_type 0, wrapped with a fixed
// rescode 200 and feature 1.
Json::Value receive_item(const Json::Value& m, const std::string& account)
{
    Json::Value content;
    content["to_type"] = 0;
    content["to_accid"] = account;
    content["from_id"] = text_of(m, "from_id");
    content["from_nick"] = text_of(m, "from_nick");
    content["msg_body"] = text_of(m, "msg_body");
    content["time"] = unsigned64_of(m, "time");
    content["msg_type"] = unsigned_of(m, "msg_type");
    content["client_msg_id"] = text_of(m, "client_msg_id");
    content["server_msg_id"] = unsigned64_of(m, "server_msg_id");
    Json::Value item;
    item["rescode"] = 200;
    item["feature"] = 1;
    item["content"] = content;
    return item;
}

// Runs as the tick on the library thread, outside the delivery lock; the request is made without
// the state mutex held, and its result is checked against the log-in afterwards.
void poll_messages()
{
    std::string url;
    std::string account;
    uint64_t gen = 0;
    int64_t since = 0;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // False after a log-out, a cleanup or a new log-in that has not finished, so the tick does
        // nothing.
        if (!state().polling)
            return;
        url = state().live_url;
        account = state().account;
        gen = state().login_gen;
        since = state().since;
    }
    std::string body;
    if (!http(url + "/_live/im/messages?accid=" + escape(account) + "&since=" + std::to_string(since), nullptr, body))
        return;
    Json::Value reply;
    // Anything but an object with a "messages" array is ignored for this tick.
    if (!parse(body, reply) || !reply.isObject() || !reply["messages"].isArray())
        return;
    bool batch = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // A log-out or new log-in during the request discards the reply without moving the cursor.
        if (gen != state().login_gen || !state().polling)
            return;
        // The cursor moves even when no messages came.
        int64_of(reply["next"], state().since);
        // Batch mode is chosen by whether a receive_msgs registration exists at this moment.
        batch = state().registrations.count("receive_msgs") > 0;
    }
    const Json::Value& messages = reply["messages"];
    if (messages.empty())
        return;
    // Three messages in batch mode make one receive_msgs delivery holding an array of three; a
    // single message always goes as one receive delivery.
    if (batch && messages.size() > 1) {
        Json::Value items(Json::arrayValue);
        for (const auto& m : messages)
            if (m.isObject())
                items.append(receive_item(m, account));
        // Tagged with the log-in, so a log-out drops it if it has not run yet.
        post_delivery(gen, "receive_msgs", compact(items));
        return;
    }
    for (const auto& m : messages)
        if (m.isObject())
            post_delivery(gen, "receive", compact(receive_item(m, account)));
}

// Runs on the library thread and blocks it for the request. The code is 408 when the request fails
// or answers other than 200, 302 when the reply is not {"ok":true}, and 200 otherwise.
void live_login(uint64_t gen, const std::string& url, const std::string& account, const std::string& token,
                nim_json_transport_cb_func cb, const void* user)
{
    Json::Value request;
    request["accid"] = account;
    request["token"] = token;
    const std::string post_body = compact(request);
    std::string body;
    int code = 408;
    if (http(url + "/_live/im/login", &post_body, body)) {
        Json::Value reply;
        code = parse(body, reply) && reply.isObject() && reply["ok"].isBool() && reply["ok"].asBool() ? 200 : 302;
    }
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // A log-in replaced while its request ran reports nothing.
        if (gen != state().login_gen)
            return;
    }
    // Its steps queue behind anything already posted.
    post_login_steps(gen, cb, user, code);
}

} // namespace

// ---------------------------------------------------------------- client

NIM_EXPORT bool nim_client_init(const char* app_data_dir, const char* app_install_dir, const char* json_extension)
{
    // Answers true unless 0 was scripted as its result, and false when the body throws.
    return standin::entry("nim_client_init", false, [&]() -> bool {
        std::string config = text(json_extension);
        Json::Value doc;
        // Text that is not a JSON object is logged as given.
        if (parse(config, doc) && doc.isObject()) {
            // The database key is a secret: keep only whether it was given.
            if (doc["global_config"].isObject() && doc["global_config"].isMember("db_encrypt_key"))
                doc["global_config"]["db_encrypt_key"] = kSecret;
            config = compact(doc);
        }
        record("nim_client_init app_data_dir=" + text(app_data_dir) + " app_install_dir=" + text(app_install_dir)
               + " config=" + config);
        int result = 1;
        take_result("nim_client_init", result);
        return result != 0;
    });
}

// Every call starts a new log-in that makes the earlier one stale, whatever mode it then takes.
NIM_EXPORT void nim_client_login(const char* app_key, const char* account, const char* password,
                                 const char* json_extension, nim_json_transport_cb_func cb, const void* user_data)
{
    standin::entry("nim_client_login", [&] {
        record("nim_client_login app_key=" + text(app_key) + " account=" + text(account) + " password="
               + (text(password).empty() ? "" : kSecret) + " json_extension=" + text(json_extension));
        uint64_t gen = 0;
        // Read on every log-in, so tests can switch between live and autopilot mode between
        // log-ins.
        const char* live = std::getenv("MORVIK_LIVE_URL");
        std::string url = live ? live : "";
        while (!url.empty() && url.back() == '/')
            url.pop_back();
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            // The new tag makes every task of earlier log-ins stale; an old tick finds polling
            // false and returns.
            gen = ++state().login_gen;
            state().logged_in = false;
            state().polling = false;
            state().account = text(account);
            state().live_url = url;
            state().since = 0;
        }
        std::vector<std::string> texts;
        // Scripted replies replace the whole log-in: they are sent as given and the state stays
        // logged out.
        if (take_script("nim_client_login", texts)) {
            for (const auto& t : texts)
                post_json_reply(gen, cb, user_data, t);
            return;
        }
        // A missing account or password fails with 414 in both modes, without asking the service.
        if (text(account).empty() || text(password).empty()) {
            post_login_steps(gen, cb, user_data, 414);
            return;
        }
        // Autopilot: reports success without any service.
        if (url.empty()) {
            post_login_steps(gen, cb, user_data, 200);
            return;
        }
        const std::string acc = text(account);
        const std::string token = text(password);
        // The request runs on the library thread, so the entry returns at once; account and token
        // are copied into the task.
        state().thread.post(gen, [gen, url, acc, token, cb, user_data] { live_login(gen, url, acc, token, cb, user_data); });
    });
}

NIM_EXPORT void nim_client_logout(int logout_type, const char* json_extension, nim_json_transport_cb_func cb,
                                  const void* user_data)
{
    standin::entry("nim_client_logout", [&] {
        record("nim_client_logout logout_type=" + std::to_string(logout_type) + " json_extension=" + text(json_extension));
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            // A new tag makes pending log-in tasks and an in-flight poll see they are stale.
            ++state().login_gen;
            state().logged_in = false;
            state().polling = false;
        }
        state().thread.set_tick(nullptr, std::chrono::milliseconds(500));
        // Whatever the old log-in still had queued goes; the reply is its last word.
        state().thread.drop_if([](uint64_t tag) { return tag != 0; });
        std::vector<std::string> texts;
        // Default reply {"err_code":200}; it is tagged 0, so a later log-out does not drop it.
        if (!take_script("nim_client_logout", texts))
            texts = {"{\"err_code\":200}"};
        for (const auto& t : texts)
            post_json_reply(0, cb, user_data, t);
    });
}

NIM_EXPORT void nim_client_cleanup(const char* json_extension)
{
    standin::entry("nim_client_cleanup", [&] {
        record("nim_client_cleanup json_extension=" + text(json_extension));
        // Drops everything queued, tag 0 included; a later post starts a new thread, and called
        // from a callback the current delivery is the last.
        state().thread.stop();
        std::lock_guard<std::mutex> lock(state().mutex);
        ++state().login_gen;
        // Later events find no registration until the client registers again.
        state().registrations.clear();
        state().logged_in = false;
        state().polling = false;
    });
}

#ifndef NIM_STANDIN_PARTIAL
NIM_EXPORT int nim_client_get_login_state(const char* json_extension)
{
    // A scripted result comes first; otherwise 1 when logged in, 0 when not, and -1 when the body
    // throws.
    return standin::entry("nim_client_get_login_state", -1, [&]() -> int {
        record("nim_client_get_login_state json_extension=" + text(json_extension));
        int result = 0;
        if (take_result("nim_client_get_login_state", result))
            return result;
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().logged_in ? 1 : 0;
    });
}
#endif

// Only logged; no events follow.
NIM_EXPORT void nim_client_relogin(const char* json_extension)
{
    standin::entry("nim_client_relogin", [&] {
        record("nim_client_relogin json_extension=" + text(json_extension));
    });
}

// Only logged; no events follow.
NIM_EXPORT void nim_client_kick_other_client(const char* json_extension)
{
    standin::entry("nim_client_kick_other_client", [&] {
        record("nim_client_kick_other_client json=" + text(json_extension));
    });
}

NIM_EXPORT void nim_client_reg_auto_relogin_cb(const char* json_extension, nim_json_transport_cb_func cb,
                                               const void* user_data)
{
    standin::entry("nim_client_reg_auto_relogin_cb", [&] {
        // Each registration entry hands its own name and the kind its callback is delivered as to
        // do_register.
        do_register("nim_client_reg_auto_relogin_cb", "auto_relogin", reinterpret_cast<void*>(cb), user_data,
                    json_extension);
    });
}

NIM_EXPORT void nim_client_reg_kickout_cb(const char* json_extension, nim_json_transport_cb_func cb,
                                          const void* user_data)
{
    standin::entry("nim_client_reg_kickout_cb", [&] {
        do_register("nim_client_reg_kickout_cb", "kickout", reinterpret_cast<void*>(cb), user_data, json_extension);
    });
}

NIM_EXPORT void nim_client_reg_disconnect_cb(const char* json_extension, nim_json_transport_cb_func cb,
                                             const void* user_data)
{
    standin::entry("nim_client_reg_disconnect_cb", [&] {
        do_register("nim_client_reg_disconnect_cb", "disconnect", reinterpret_cast<void*>(cb), user_data, json_extension);
    });
}

NIM_EXPORT void nim_client_reg_multispot_login_notify_cb(const char* json_extension, nim_json_transport_cb_func cb,
                                                         const void* user_data)
{
    standin::entry("nim_client_reg_multispot_login_notify_cb", [&] {
        do_register("nim_client_reg_multispot_login_notify_cb", "multispot_login", reinterpret_cast<void*>(cb), user_data,
                    json_extension);
    });
}

NIM_EXPORT void nim_client_reg_kickout_other_client_cb(const char* json_extension, nim_json_transport_cb_func cb,
                                                       const void* user_data)
{
    standin::entry("nim_client_reg_kickout_other_client_cb", [&] {
        do_register("nim_client_reg_kickout_other_client_cb", "kickout_other_client", reinterpret_cast<void*>(cb),
                    user_data, json_extension);
    });
}

NIM_EXPORT void nim_client_reg_sync_multiport_push_config_cb(const char* json_extension,
                                                             nim_client_rescode_cb_func cb, const void* user_data)
{
    standin::entry("nim_client_reg_sync_multiport_push_config_cb", [&] {
        // This kind is delivered with code 200 and the payload as its text.
        do_register("nim_client_reg_sync_multiport_push_config_cb", "sync_multiport_push_config",
                    reinterpret_cast<void*>(cb), user_data, json_extension);
    });
}

// Answers the given callback directly with code 200; tag 0, so a log-out does not drop it.
static void reply_push_config(nim_client_rescode_cb_func cb, const void* user_data, bool on)
{
    if (!cb)
        return;
    const std::string payload = on ? "{\"switch_open\":true}" : "{\"switch_open\":false}";
    state().thread.post(0, [cb, user_data, payload] {
        ++state().callbacks;
        cb(200, payload.c_str(), user_data);
    });
}

// The switch is echoed, not stored: on only for an object whose switch_open is true, so
// {"switch_open":"yes"} answers false.
NIM_EXPORT void nim_client_set_multiport_push_config(const char* switch_content, const char* json_extension,
                                                     nim_client_rescode_cb_func cb, const void* user_data)
{
    standin::entry("nim_client_set_multiport_push_config", [&] {
        record("nim_client_set_multiport_push_config content=" + text(switch_content) + " json_extension="
               + text(json_extension));
        Json::Value v;
        const bool on = parse(text(switch_content), v) && v.isObject() && v["switch_open"].isBool()
                        && v["switch_open"].asBool();
        reply_push_config(cb, user_data, on);
    });
}

NIM_EXPORT void nim_client_get_multiport_push_config(const char* json_extension, nim_client_rescode_cb_func cb,
                                                     const void* user_data)
{
    standin::entry("nim_client_get_multiport_push_config", [&] {
        record("nim_client_get_multiport_push_config json_extension=" + text(json_extension));
        // Answers off whatever was set before.
        reply_push_config(cb, user_data, false);
    });
}

// ---------------------------------------------------------------- talk

NIM_EXPORT void nim_talk_reg_receive_cb(const char* json_extension, nim_talk_receive_cb_func cb, const void* user_data)
{
    // Received messages, in single mode and for injected receive events, go to this registration.
    standin::entry("nim_talk_reg_receive_cb", [&] {
        do_register("nim_talk_reg_receive_cb", "receive", reinterpret_cast<void*>(cb), user_data, json_extension);
    });
}

#ifndef NIM_STANDIN_PARTIAL
NIM_EXPORT void nim_talk_reg_receive_msgs_cb(const char* json_extension, nim_talk_receive_cb_func cb,
                                             const void* user_data)
{
    // Once this kind is registered, a poll that brings several messages delivers them as one
    // array.
    standin::entry("nim_talk_reg_receive_msgs_cb", [&] {
        do_register("nim_talk_reg_receive_msgs_cb", "receive_msgs", reinterpret_cast<void*>(cb), user_data,
                    json_extension);
    });
}
#endif

NIM_EXPORT void nim_talk_reg_ack_cb(const char* json_extension, nim_json_transport_cb_func cb, const void* user_data)
{
    standin::entry("nim_talk_reg_ack_cb", [&] {
        do_register("nim_talk_reg_ack_cb", "ack", reinterpret_cast<void*>(cb), user_data, json_extension);
    });
}

// Queues a progress call of (1, 1) and then an ack through the ack registration; both carry tag 0,
// so they arrive in that order.
NIM_EXPORT void nim_talk_send_msg(const char* json_msg, const char* json_extension, nim_talk_progress_cb_func cb,
                                  const void* user_data)
{
    standin::entry("nim_talk_send_msg", [&] {
        record("nim_talk_send_msg msg=" + text(json_msg) + " json_extension=" + text(json_extension));
        Json::Value msg;
        // Unparsable text leaves msg a non-object, so the ack gets its defaults.
        parse(text(json_msg), msg);
        if (cb) {
            state().thread.post(0, [cb, user_data] {
                ++state().callbacks;
                cb(1, 1, "", user_data);
            });
        }
        Json::Value ack;
        // For {"talk_id":"b","client_msg_id":"c1","time":5} the ack is
        // {"msg_id":"c1","msg_timetag":5,"rescode":200,"talk_id":"b"}.
        ack["talk_id"] = msg.isObject() ? msg.get("talk_id", "") : Json::Value("");
        ack["msg_id"] = msg.isObject() ? msg.get("client_msg_id", "") : Json::Value("");
        ack["msg_timetag"] = msg.isObject() ? msg.get("time", 0) : Json::Value(0);
        ack["rescode"] = 200;
        // Delivered only when an ack callback is registered at the time it runs.
        post_delivery(0, "ack", compact(ack));
    });
}

NIM_EXPORT void nim_talk_stop_send_msg(const char* json_msg, const char* json_extension)
{
    standin::entry("nim_talk_stop_send_msg", [&] {
        record("nim_talk_stop_send_msg msg=" + text(json_msg) + " json_extension=" + text(json_extension));
    });
}

// Returns a copy of the source message with four fields overwritten, allocated by strdup for
// nim_global_free_str_buf to free; null when the body throws. The source itself is not logged.
NIM_EXPORT char* nim_talk_create_retweet_msg(const char* src_msg_json, const char* client_msg_id, int to_type,
                                             const char* receiver_id, const char* msg_setting, int64_t timetag)
{
    return standin::entry("nim_talk_create_retweet_msg", static_cast<char*>(nullptr), [&]() -> char* {
        record("nim_talk_create_retweet_msg client_msg_id=" + text(client_msg_id) + " to_type=" + std::to_string(to_type)
               + " receiver_id=" + text(receiver_id) + " settings=" + text(msg_setting));
        Json::Value msg;
        // Source text that is not a JSON object starts an empty one.
        if (!parse(text(src_msg_json), msg) || !msg.isObject())
            msg = Json::Value(Json::objectValue);
        msg["client_msg_id"] = text(client_msg_id);
        msg["to_type"] = to_type;
        msg["to_accid"] = text(receiver_id);
        msg["time"] = Json::Int64(timetag);
        return strdup(compact(msg).c_str());
    });
}

NIM_EXPORT void nim_talk_reg_notification_filter_cb(const char* json_extension, nim_talk_filter_cb_func cb,
                                                    const void* user_data)
{
    standin::entry("nim_talk_reg_notification_filter_cb", [&] {
        do_register("nim_talk_reg_notification_filter_cb", "notification_filter", reinterpret_cast<void*>(cb), user_data,
                    json_extension);
    });
}

NIM_EXPORT void nim_talk_reg_recall_msg_cb(const char* json_extension, nim_talk_recall_cb_func cb,
                                           const void* user_data)
{
    standin::entry("nim_talk_reg_recall_msg_cb", [&] {
        do_register("nim_talk_reg_recall_msg_cb", "recall", reinterpret_cast<void*>(cb), user_data, json_extension);
    });
}

// Answers the given callback, not a registration, with a one-element list whose msg_exist is
// always true; with a null callback the call is only logged.
NIM_EXPORT void nim_talk_recall_msg(const char* json_msg, const char* notify, const char* json_extension,
                                    nim_talk_recall_cb_func cb, const void* user_data)
{
    standin::entry("nim_talk_recall_msg", [&] {
        record("nim_talk_recall_msg msg=" + text(json_msg) + " notify=" + text(notify));
        if (!cb)
            return;
        Json::Value msg;
        parse(text(json_msg), msg);
        Json::Value item;
        item["msg_id"] = msg.isObject() ? msg.get("client_msg_id", "") : Json::Value("");
        item["notify"] = text(notify);
        item["msg_exist"] = true;
        Json::Value list(Json::arrayValue);
        list.append(item);
        const std::string payload = compact(list);
        // Copied into the task, so the text handed to the callback lives until the call returns.
        const std::string ext = text(json_extension);
        state().thread.post(0, [cb, user_data, payload, ext] {
            ++state().callbacks;
            cb(200, payload.c_str(), ext.c_str(), user_data);
        });
    });
}

// The message's local_res_path as a strdup copy, or an empty string when there is none; null only
// when the body throws.
NIM_EXPORT char* nim_talk_get_attachment_path_from_msg(const char* json_msg)
{
    return standin::entry("nim_talk_get_attachment_path_from_msg", static_cast<char*>(nullptr), [&]() -> char* {
        record("nim_talk_get_attachment_path_from_msg");
        Json::Value msg;
        std::string path;
        if (parse(text(json_msg), msg) && msg.isObject() && msg["local_res_path"].isString())
            path = msg["local_res_path"].asString();
        return strdup(path.c_str());
    });
}

NIM_EXPORT void nim_talk_reg_receive_broadcast_cb(const char* json_extension, nim_talk_receive_cb_func cb,
                                                  const void* user_data)
{
    standin::entry("nim_talk_reg_receive_broadcast_cb", [&] {
        do_register("nim_talk_reg_receive_broadcast_cb", "broadcast", reinterpret_cast<void*>(cb), user_data,
                    json_extension);
    });
}

NIM_EXPORT void nim_talk_reg_receive_broadcast_msgs_cb(const char* json_extension, nim_talk_receive_cb_func cb,
                                                       const void* user_data)
{
    standin::entry("nim_talk_reg_receive_broadcast_msgs_cb", [&] {
        do_register("nim_talk_reg_receive_broadcast_msgs_cb", "broadcast_msgs", reinterpret_cast<void*>(cb), user_data,
                    json_extension);
    });
}

// ---------------------------------------------------------------- global

NIM_EXPORT void nim_global_free_str_buf(char* str)
{
    standin::entry("nim_global_free_str_buf", [&] {
        record("nim_global_free_str_buf");
        // Matches the strdup allocation of the entries above.
        std::free(str);
    });
}

NIM_EXPORT void nim_global_free_buf(void* data)
{
    standin::entry("nim_global_free_buf", [&] {
        record("nim_global_free_buf");
        std::free(data);
    });
}

NIM_EXPORT void nim_global_set_proxy(int type, const char* host, int port, const char* user, const char* password)
{
    standin::entry("nim_global_set_proxy", [&] {
        // Logged only; no proxy is used.
        record("nim_global_set_proxy type=" + std::to_string(type) + " host=" + text(host) + " port="
               + std::to_string(port) + " user=" + text(user) + " password=" + (text(password).empty() ? "" : kSecret));
    });
}

NIM_EXPORT void nim_global_detect_proxy(int type, const char* host, int port, const char* user, const char* password,
                                        nim_global_detect_proxy_cb_func cb, const void* user_data)
{
    // Logs like set_proxy, then answers the callback with success, code 200 and "{}".
    standin::entry("nim_global_detect_proxy", [&] {
        record("nim_global_detect_proxy type=" + std::to_string(type) + " host=" + text(host) + " port="
               + std::to_string(port) + " user=" + text(user) + " password=" + (text(password).empty() ? "" : kSecret));
        if (!cb)
            return;
        state().thread.post(0, [cb, user_data] {
            ++state().callbacks;
            cb(true, 200, "{}", user_data);
        });
    });
}

// ---------------------------------------------------------------- test controls

NIM_EXPORT void standin_im_script_throw(const char* entry)
{
    // The throw fires in the next entry() run under this name, test controls included, and is
    // consumed by it.
    standin::script_throw(entry);
}

NIM_EXPORT int standin_im_inject(const char* kind, const char* payload)
{
    // -1 for an unknown kind or one never registered, 0 once the event is queued; this returns
    // without waiting for the delivery.
    return standin::entry("standin_im_inject", -1, [&]() -> int {
        const std::string k = text(kind);
        if (!kinds().count(k))
            return -1;
        uint64_t tag = 0;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            if (!state().registrations.count(k))
                return -1;
            // While logged in, the event carries the log-in's tag, so a log-out drops it if still
            // queued.
            if (state().logged_in)
                tag = state().login_gen;
        }
        post_delivery(tag, k, text(payload));
        return 0;
    });
}

NIM_EXPORT void standin_im_script_texts(const char* entry, const char* const* texts, int count)
{
    standin::entry("standin_im_script_texts", [&] {
        std::vector<std::string> list;
        // texts must hold count pointers; null entries become "", and a count of 0 or less scripts
        // an empty list, after which the entry sends no replies at all.
        for (int i = 0; i < count; ++i)
            list.push_back(text(texts[i]));
        std::lock_guard<std::mutex> lock(state().mutex);
        state().scripted_texts[text(entry)] = std::move(list);
    });
}

NIM_EXPORT void standin_im_script_result(const char* entry, int result)
{
    standin::entry("standin_im_script_result", [&] {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Replaces any earlier result not yet taken.
        state().scripted_results[text(entry)] = result;
    });
}

NIM_EXPORT int standin_im_calls(char* buffer, int size)
{
    // Lengths and truncation follow copy_call_log; -1 only when the body throws.
    return standin::entry("standin_im_calls", -1, [&]() -> int {
        std::lock_guard<std::mutex> lock(state().mutex);
        return standin::copy_call_log(state().calls, buffer, size);
    });
}

NIM_EXPORT void standin_im_clear_calls(void)
{
    standin::entry("standin_im_clear_calls", [&] {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().calls.clear();
    });
}

NIM_EXPORT int standin_im_wait_idle(int timeout_ms)
{
    return standin::entry("standin_im_wait_idle", -1, [&]() -> int {
        // 1 once nothing is queued, delivered or ticking, 0 when the timeout passed first.
        return state().thread.wait_idle(std::chrono::milliseconds(timeout_ms)) ? 1 : 0;
    });
}

NIM_EXPORT int standin_im_callback_count(void)
{
    return standin::entry("standin_im_callback_count", -1, [&]() -> int {
        return state().callbacks.load();
    });
}

// The exports have the shapes the binding calls them with.
static_assert(std::is_same_v<decltype(&nim_client_init), nim_client_init_t>);
// A signature that drifts from the binding's function types stops the build instead of failing
// when the library is loaded.
static_assert(std::is_same_v<decltype(&nim_client_login), nim_client_login_t>);
static_assert(std::is_same_v<decltype(&nim_client_logout), nim_client_logout_t>);
static_assert(std::is_same_v<decltype(&nim_client_cleanup), nim_client_cleanup_t>);
static_assert(std::is_same_v<decltype(&nim_client_relogin), nim_client_relogin_t>);
static_assert(std::is_same_v<decltype(&nim_client_kick_other_client), nim_client_kick_other_client_t>);
static_assert(std::is_same_v<decltype(&nim_client_reg_kickout_cb), nim_client_reg_json_cb_t>);
static_assert(std::is_same_v<decltype(&nim_client_reg_sync_multiport_push_config_cb), nim_client_reg_rescode_cb_t>);
static_assert(std::is_same_v<decltype(&nim_client_set_multiport_push_config), nim_client_set_multiport_push_config_t>);
static_assert(std::is_same_v<decltype(&nim_client_get_multiport_push_config), nim_client_get_multiport_push_config_t>);
static_assert(std::is_same_v<decltype(&nim_talk_reg_receive_cb), nim_talk_reg_receive_cb_t>);
static_assert(std::is_same_v<decltype(&nim_talk_reg_ack_cb), nim_talk_reg_ack_cb_t>);
static_assert(std::is_same_v<decltype(&nim_talk_send_msg), nim_talk_send_msg_t>);
static_assert(std::is_same_v<decltype(&nim_talk_stop_send_msg), nim_talk_stop_send_msg_t>);
static_assert(std::is_same_v<decltype(&nim_talk_create_retweet_msg), nim_talk_create_retweet_msg_t>);
static_assert(std::is_same_v<decltype(&nim_talk_reg_notification_filter_cb), nim_talk_reg_filter_cb_t>);
static_assert(std::is_same_v<decltype(&nim_talk_reg_recall_msg_cb), nim_talk_reg_recall_msg_cb_t>);
static_assert(std::is_same_v<decltype(&nim_talk_recall_msg), nim_talk_recall_msg_t>);
static_assert(std::is_same_v<decltype(&nim_talk_get_attachment_path_from_msg), nim_talk_get_attachment_path_from_msg_t>);
// Both broadcast and plain receive registrations take the same function type.
static_assert(std::is_same_v<decltype(&nim_talk_reg_receive_broadcast_cb), nim_talk_reg_receive_cb_t>);
static_assert(std::is_same_v<decltype(&nim_global_free_str_buf), nim_global_free_str_buf_t>);
static_assert(std::is_same_v<decltype(&nim_global_free_buf), nim_global_free_buf_t>);
static_assert(std::is_same_v<decltype(&nim_global_set_proxy), nim_global_set_proxy_t>);
static_assert(std::is_same_v<decltype(&nim_global_detect_proxy), nim_global_detect_proxy_t>);
static_assert(std::is_same_v<decltype(&standin_im_inject), standin_im_inject_t>);
static_assert(std::is_same_v<decltype(&standin_im_script_texts), standin_im_script_texts_t>);
static_assert(std::is_same_v<decltype(&standin_im_calls), standin_im_calls_t>);
static_assert(std::is_same_v<decltype(&standin_im_wait_idle), standin_im_wait_idle_t>);
