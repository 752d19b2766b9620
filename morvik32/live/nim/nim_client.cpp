/*
 * Wraps the IM library's client entries behind nim::Client. Each method looks up its entry by name
 * with Entry, turns its arguments into C strings or compact JSON, and passes a static trampoline
 * together with a user_data value. The trampolines run inside Guard, parse the library's JSON
 * reply into result structs and call the stored std::function. Standing registrations keep one
 * heap holder per kind in the g_*_cb globals, which ReleaseCallbacks frees. One-shot calls pass a
 * NewOneShot holder that the trampoline takes over and deletes. Init creates and loads the SDK
 * instance, and Cleanup unloads and deletes it.
 */
#include "nim_client.h"

#include "nim_c_api.h"
#include "nim_holder.h"
#include "nim_json.h"
#include "nim_sdk_instance.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace nim {
namespace {

using internal::Entry;
using internal::Guard;
using internal::HolderOf;

// The standing holders, one per registration kind. Each stays null until its Reg method runs, and
// ReleaseCallbacks frees all six of them.
Client::LoginCallback* g_auto_relogin_cb = nullptr;
Client::KickoutCallback* g_kickout_cb = nullptr;
Client::DisconnectCallback* g_disconnect_cb = nullptr;
Client::MultiSpotLoginCallback* g_multispot_login_cb = nullptr;
Client::KickOtherCallback* g_kickout_other_cb = nullptr;
Client::MultiportPushConfigCallback* g_sync_multiport_push_config_cb = nullptr;

// Appends to `out` without clearing it. A value that is not an array leaves `out` untouched, so a
// missing "other_clients_pres" gives an empty list.
void ReadOtherClients(const Json::Value& array, std::list<OtherClient>& out)
{
    if (!array.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        const Json::Value& item = array[i];
        OtherClient client;
        client.app_account_ = json::to_string(json::member(item, "app_account"));
        client.client_type_ = json::to_uint(json::member(item, "client_type"));
        client.client_os_ = json::to_string(json::member(item, "client_os"));
        client.device_id_ = json::to_string(json::member(item, "device_id"));
        client.login_time_ = json::to_int64(json::member(item, "login_time"));
        out.push_back(client);
    }
}

// Text that does not parse to a JSON object gives a default-constructed LoginRes.
LoginRes ReadLoginRes(const std::string& text)
{
    LoginRes res;
    Json::Value values;
    if (ParseJsonValue(text, values) && values.isObject()) {
        res.res_code_ = json::to_int(json::member(values, "err_code"));
        res.login_step_ = json::to_uint(json::member(values, "login_step"));
        res.relogin_ = json::to_bool(json::member(values, "relogin"));
        res.retrying_ = json::to_bool(json::member(values, "retrying"));
        ReadOtherClients(json::member(values, "other_clients_pres"), res.other_clients_);
    }
    return res;
}

// The log-in in progress: its steps all report through one callback, kept
// until the next log-in (or the clean-up) replaces it, instead of a new
// holder per log-in that nothing ever freed. The library gets the log-in's
// number, not the holder, so a late report of an earlier log-in finds
// nothing and is dropped.
std::mutex g_login_mutex;
// Owned under g_login_mutex. Login replaces it and Cleanup deletes it.
Client::LoginCallback* g_login_cb = nullptr;
// Only ever incremented. For example, a first Login passes 1 and a second passes 2, so a late
// report carrying 1 fails the check below.
uintptr_t g_login_number = 0;

void CallbackLoginOnce(const char* json_params, const void* user_data)
{
    Guard("login", [&] {
        Client::LoginCallback cb;
        {
            std::lock_guard<std::mutex> lock(g_login_mutex);
            // Drops the report when it is from a superseded log-in, or when that log-in had no
            // callback and was passed nullptr.
            if (reinterpret_cast<uintptr_t>(user_data) != g_login_number || !g_login_cb)
                return;
            // Copies the function while the lock is held, so a concurrent Login or Cleanup may
            // delete the holder while this copy runs.
            cb = *g_login_cb;
        }
        if (cb)
            cb(ReadLoginRes(PCharToString(json_params)));
    });
}

// Automatic re-log-ins, through their standing holder.
void CallbackLogin(const char* json_params, const void* user_data)
{
    Guard("login", [&] {
        // A standing holder owned through g_auto_relogin_cb. It is borrowed here, not freed,
        // because every automatic re-log-in reuses it.
        const auto* cb = HolderOf<Client::LoginCallback>(user_data);
        if (!cb || !*cb)
            return;
        (*cb)(ReadLoginRes(PCharToString(json_params)));
    });
}

void CallbackLogout(const char* json_params, const void* user_data)
{
    Guard("logout", [&] {
        // Takes ownership of the one-shot holder and frees it when this report ends, so each
        // holder serves exactly one report.
        std::unique_ptr<const Client::LogoutCallback> cb(HolderOf<Client::LogoutCallback>(user_data));
        if (!cb || !*cb)
            return;
        // Reports 200 when the reply is missing or is not a JSON object.
        NIMResCode code = 200;
        Json::Value values;
        if (ParseJsonValue(PCharToString(json_params), values) && values.isObject())
            code = json::to_int(json::member(values, "err_code"));
        (*cb)(code);
    });
}

void CallbackKickout(const char* json_params, const void* user_data)
{
    Guard("kickout", [&] {
        const auto* cb = HolderOf<Client::KickoutCallback>(user_data);
        if (!cb || !*cb)
            return;
        KickoutRes res;
        Json::Value values;
        if (ParseJsonValue(PCharToString(json_params), values) && values.isObject()) {
            res.client_type_ = json::to_uint(json::member(values, "client_type"));
            res.kick_reason_ = json::to_uint(json::member(values, "reason_code"));
        }
        (*cb)(res);
    });
}

void CallbackDisconnect(const char*, const void* user_data)
{
    Guard("disconnect", [&] {
        const auto* cb = HolderOf<Client::DisconnectCallback>(user_data);
        if (cb && *cb)
            (*cb)();
    });
}

void CallbackMultispotLogin(const char* json_params, const void* user_data)
{
    Guard("multispot login", [&] {
        const auto* cb = HolderOf<Client::MultiSpotLoginCallback>(user_data);
        if (!cb || !*cb)
            return;
        MultiSpotLoginRes res;
        Json::Value values;
        if (ParseJsonValue(PCharToString(json_params), values) && values.isObject()) {
            res.notify_type_ = json::to_uint(json::member(values, "multi_spot_notiy_type"));
            ReadOtherClients(json::member(values, "other_clients_pres"), res.other_clients_);
        }
        (*cb)(res);
    });
}

void CallbackKickoutOther(const char* json_params, const void* user_data)
{
    Guard("kickout other client", [&] {
        const auto* cb = HolderOf<Client::KickOtherCallback>(user_data);
        if (!cb || !*cb)
            return;
        KickOtherRes res;
        Json::Value values;
        if (ParseJsonValue(PCharToString(json_params), values) && values.isObject()) {
            res.res_code_ = json::to_int(json::member(values, "err_code"));
            JsonArrayStringToList(json::member(values, "device_ids"), res.device_ids_);
        }
        (*cb)(res);
    });
}

// Returns false whenever `content` does not parse to a JSON object.
bool ReadSwitchOpen(const char* content)
{
    Json::Value values;
    if (ParseJsonValue(PCharToString(content), values) && values.isObject())
        return json::to_bool(json::member(values, "switch_open"));
    return false;
}

// The standing sync holder is borrowed and kept, unlike the per-call holder below, which is freed
// after its one report.
void CallbackSyncMultiportPushConfig(int rescode, const char* content, const void* user_data)
{
    Guard("sync multiport push config", [&] {
        const auto* cb = HolderOf<Client::MultiportPushConfigCallback>(user_data);
        if (cb && *cb)
            (*cb)(rescode, ReadSwitchOpen(content));
    });
}

void CallbackMultiportPushConfigOnce(int rescode, const char* content, const void* user_data)
{
    Guard("multiport push config", [&] {
        std::unique_ptr<const Client::MultiportPushConfigCallback> cb(
            HolderOf<Client::MultiportPushConfigCallback>(user_data));
        if (cb && *cb)
            (*cb)(rescode, ReadSwitchOpen(content));
    });
}

// An empty list gives a null Json::Value, because jsoncpp turns a value into an array only on its
// first append.
Json::Value StringArray(const std::list<std::string>& list)
{
    Json::Value array;
    for (const auto& item : list)
        array.append(item);
    return array;
}

// Builds {"global_config":{...},"app_key":...}. It adds "private_server_setting" only when
// use_private_server_ is set.
std::string ConfigDocument(const std::string& app_key, const StartupConfig& config)
{
    Json::Value doc;
    Json::Value& global = doc["global_config"];
    global["db_encrypt_key"] = config.database_encrypt_key_;
    global["preload_attach"] = config.preload_attach_;
    global["preload_image_quality"] = config.preload_image_quality_;
    global["preload_image_resize"] = config.preload_image_resize_;
    global["sdk_log_level"] = config.sdk_log_level_;
    global["sync_session_ack"] = config.sync_session_ack_;
    global["login_retry_max_times"] = config.login_retry_max_times_;
    global["use_https"] = config.use_https_;
    global["team_notification_unread_count"] = config.team_notification_unread_count_;
    global["animated_image_thumbnail_enabled"] = config.animated_image_thumbnail_enabled_;
    doc["app_key"] = app_key;
    if (config.use_private_server_) {
        Json::Value& server = doc["private_server_setting"];
        server["lbs"] = config.lbs_address_;
        server["nos_lbs"] = config.nos_lbs_address_;
        // An array member exists only once it has an element.
        if (!config.default_link_address_.empty())
            server["default_link"] = StringArray(config.default_link_address_);
        if (!config.default_nos_upload_address_.empty())
            server["default_nos_upload"] = StringArray(config.default_nos_upload_address_);
        if (!config.default_nos_download_address_.empty())
            server["default_nos_download"] = StringArray(config.default_nos_download_address_);
        if (!config.default_nos_access_address_.empty())
            server["default_nos_access"] = StringArray(config.default_nos_access_address_);
        server["rsa_public_key_module"] = config.rsa_public_key_module_;
        server["rsa_version"] = config.rsa_version_;
    }
    // Produces compact JSON text, the form in which nim_client_init receives the configuration.
    return GetJsonStringWithNoStyled(doc);
}

} // namespace

bool Client::Init(const std::string& app_key, const std::string& app_data_dir, const std::string& app_install_dir,
                  const StartupConfig& config)
{
    // The instance is created once and reused by later Init calls until Cleanup deletes it.
    if (!g_nim_sdk_instance)
        g_nim_sdk_instance = new SDKInstance();
    // On a load failure Init returns before any configuration is built, and the instance stays
    // allocated.
    if (!g_nim_sdk_instance->LoadSdkDll(app_install_dir, kSdkLibraryName))
        return false;
    const std::string doc = ConfigDocument(app_key, config);
    auto init = Entry<nim_client_init_t>("nim_client_init");
    if (!init)
        return false;
    // The result is the library's own answer to initialisation.
    return init(app_data_dir.c_str(), app_install_dir.c_str(), doc.c_str());
}

bool Client::Login(const std::string& app_key, const std::string& account, const std::string& password,
                   const LoginCallback& cb, const std::string& json_extension)
{
    // Any empty credential returns false before the library is called or the previous log-in
    // callback is touched.
    if (app_key.empty() || account.empty() || password.empty())
        return false;
    auto login = Entry<nim_client_login_t>("nim_client_login");
    if (!login)
        return false;
    const void* number = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_login_mutex);
        // Replacing the holder means a report from the previous log-in no longer finds its
        // callback.
        delete g_login_cb;
        g_login_cb = cb ? new LoginCallback(cb) : nullptr;
        // An empty `cb` leaves the holder null and passes nullptr, so every report of this log-in
        // is dropped.
        number = g_login_cb ? reinterpret_cast<const void*>(++g_login_number) : nullptr;
    }
    // Called after the lock is released, so a report that the library delivers during this call
    // can still take g_login_mutex.
    login(app_key.c_str(), account.c_str(), password.c_str(), json_extension.c_str(), &CallbackLoginOnce, number);
    // True means only that the request was handed to the library. The outcome arrives through
    // `cb`.
    return true;
}

void Client::Logout(int logout_type, const LogoutCallback& cb, const std::string& json_extension)
{
    auto logout = Entry<nim_client_logout_t>("nim_client_logout");
    if (!logout)
        return;
    // When the entry is missing, no one-shot holder is allocated.
    logout(logout_type, json_extension.c_str(), &CallbackLogout, internal::NewOneShot(cb));
}

void Client::Cleanup(const std::string& json_extension)
{
    // The library's own clean-up runs first, while the library is still loaded.
    if (auto cleanup = Entry<nim_client_cleanup_t>("nim_client_cleanup"))
        cleanup(json_extension.c_str());
    {
        std::lock_guard<std::mutex> lock(g_login_mutex);
        // Any log-in report arriving later finds a null callback and is dropped.
        delete g_login_cb;
        g_login_cb = nullptr;
    }
    // A later Init then creates and loads a fresh instance.
    if (g_nim_sdk_instance) {
        g_nim_sdk_instance->UnLoadSdkDll();
        delete g_nim_sdk_instance;
        g_nim_sdk_instance = nullptr;
    }
}

int Client::GetLoginState(const std::string& json_extension)
{
    auto get = Entry<nim_client_get_login_state_t>("nim_client_get_login_state");
    // Returns 0 when the entry is missing.
    return get ? get(json_extension.c_str()) : 0;
}

void Client::Relogin(const std::string& json_extension)
{
    if (auto relogin = Entry<nim_client_relogin_t>("nim_client_relogin"))
        relogin(json_extension.c_str());
}

bool Client::KickOtherClient(const std::list<std::string>& client_ids)
{
    // An empty list returns false without calling the library.
    if (client_ids.empty())
        return false;
    Json::Value values;
    // The library receives {"device_ids":[...]}.
    values["device_ids"] = StringArray(client_ids);
    auto kick = Entry<nim_client_kick_other_client_t>("nim_client_kick_other_client");
    if (!kick)
        return false;
    kick(GetJsonStringWithNoStyled(values).c_str());
    return true;
}

void Client::RegAutoReloginCb(const LoginCallback& cb, const std::string& json_extension)
{
    // ReplaceHolder receives the new callback, and this lambda registers CallbackLogin with
    // whichever holder it is passed.
    internal::ReplaceHolder(g_auto_relogin_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_client_reg_json_cb_t>("nim_client_reg_auto_relogin_cb"))
            reg(json_extension.c_str(), &CallbackLogin, holder);
    });
}

void Client::RegKickoutCb(const KickoutCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_kickout_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_client_reg_json_cb_t>("nim_client_reg_kickout_cb"))
            reg(json_extension.c_str(), &CallbackKickout, holder);
    });
}

void Client::RegDisconnectCb(const DisconnectCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_disconnect_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_client_reg_json_cb_t>("nim_client_reg_disconnect_cb"))
            reg(json_extension.c_str(), &CallbackDisconnect, holder);
    });
}

void Client::RegMultispotLoginNotifyCb(const MultiSpotLoginCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_multispot_login_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_client_reg_json_cb_t>("nim_client_reg_multispot_login_notify_cb"))
            reg(json_extension.c_str(), &CallbackMultispotLogin, holder);
    });
}

void Client::RegKickoutOtherClientCb(const KickOtherCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_kickout_other_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_client_reg_json_cb_t>("nim_client_reg_kickout_other_client_cb"))
            reg(json_extension.c_str(), &CallbackKickoutOther, holder);
    });
}

void Client::RegSyncMultiportPushConfigCb(const MultiportPushConfigCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_sync_multiport_push_config_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_client_reg_rescode_cb_t>("nim_client_reg_sync_multiport_push_config_cb"))
            reg(json_extension.c_str(), &CallbackSyncMultiportPushConfig, holder);
    });
}

void Client::SetMultiportPushConfig(bool switch_on, const MultiportPushConfigCallback& cb,
                                    const std::string& json_extension)
{
    // The entry is checked before NewOneShot allocates, so a missing entry allocates nothing.
    auto set = Entry<nim_client_set_multiport_push_config_t>("nim_client_set_multiport_push_config");
    if (!set)
        return;
    Json::Value values;
    // For example, switching on sends {"switch_open":true}.
    values["switch_open"] = switch_on;
    set(GetJsonStringWithNoStyled(values).c_str(), json_extension.c_str(), &CallbackMultiportPushConfigOnce,
        internal::NewOneShot(cb));
}

void Client::GetMultiportPushConfig(const MultiportPushConfigCallback& cb, const std::string& json_extension)
{
    auto get = Entry<nim_client_get_multiport_push_config_t>("nim_client_get_multiport_push_config");
    if (!get)
        return;
    get(json_extension.c_str(), &CallbackMultiportPushConfigOnce, internal::NewOneShot(cb));
}

void Client::ReleaseCallbacks()
{
    // Frees only the six standing holders. The log-in callback is freed by Cleanup, and the
    // one-shot holders by their trampolines.
    internal::DeleteHolder(g_auto_relogin_cb);
    internal::DeleteHolder(g_kickout_cb);
    internal::DeleteHolder(g_disconnect_cb);
    internal::DeleteHolder(g_multispot_login_cb);
    internal::DeleteHolder(g_kickout_other_cb);
    internal::DeleteHolder(g_sync_multiport_push_config_cb);
}

} // namespace nim
