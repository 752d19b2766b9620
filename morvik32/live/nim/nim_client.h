#pragma once
// Client module of the IM wrapper: start-up, log-in, log-out and the
// client-level callbacks of the IM library.
#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace nim {

// The library's result code; 200 means success.
using NIMResCode = int;

struct StartupConfig
{
    std::string database_encrypt_key_;
    bool preload_attach_ = true;
    int preload_image_quality_ = -1;
    std::string preload_image_resize_;
    int sdk_log_level_ = 5;
    bool sync_session_ack_ = true;
    int login_retry_max_times_ = 0;
    bool use_https_ = false;
    bool team_notification_unread_count_ = false;
    bool animated_image_thumbnail_enabled_ = false;
    bool use_private_server_ = false;
    std::string lbs_address_;
    std::string nos_lbs_address_;
    std::list<std::string> default_link_address_;
    std::list<std::string> default_nos_upload_address_;
    std::list<std::string> default_nos_download_address_;
    std::list<std::string> default_nos_access_address_;
    std::string rsa_public_key_module_;
    int rsa_version_ = 0;
};

struct OtherClient
{
    std::string app_account_;
    unsigned client_type_ = 0;
    std::string client_os_;
    std::string device_id_;
    int64_t login_time_ = 0;
};

struct LoginRes
{
    NIMResCode res_code_ = 0;
    bool relogin_ = false;
    unsigned login_step_ = 0;
    std::list<OtherClient> other_clients_;
    bool retrying_ = true;
};

struct KickoutRes
{
    unsigned client_type_ = 0;
    unsigned kick_reason_ = 0;
};

struct MultiSpotLoginRes
{
    unsigned notify_type_ = 0;
    std::list<OtherClient> other_clients_;
};

struct KickOtherRes
{
    NIMResCode res_code_ = 0;
    std::list<std::string> device_ids_;
};

class Client
{
public:
    using LoginCallback = std::function<void(const LoginRes&)>;
    using LogoutCallback = std::function<void(NIMResCode)>;
    using KickoutCallback = std::function<void(const KickoutRes&)>;
    using DisconnectCallback = std::function<void()>;
    using MultiSpotLoginCallback = std::function<void(const MultiSpotLoginRes&)>;
    using KickOtherCallback = std::function<void(const KickOtherRes&)>;
    using MultiportPushConfigCallback = std::function<void(NIMResCode, bool)>;

    // Creates the instance on first use and loads the library from
    // app_install_dir (empty: the program's folder).
    static bool Init(const std::string& app_key, const std::string& app_data_dir, const std::string& app_install_dir,
                     const StartupConfig& config);
    // False, with no call and no callback, when any credential is empty.
    // The callback runs on the library's thread, once per reported step.
    static bool Login(const std::string& app_key, const std::string& account, const std::string& password,
                      const LoginCallback& cb, const std::string& json_extension = "");
    // The callback runs once, on the library's thread.
    static void Logout(int logout_type, const LogoutCallback& cb, const std::string& json_extension = "");
    // Ends the library and unloads it; the instance is deleted.
    static void Cleanup(const std::string& json_extension = "");

    static int GetLoginState(const std::string& json_extension = "");
    static void Relogin(const std::string& json_extension = "");
    static bool KickOtherClient(const std::list<std::string>& client_ids);

    static void RegAutoReloginCb(const LoginCallback& cb, const std::string& json_extension = "");
    static void RegKickoutCb(const KickoutCallback& cb, const std::string& json_extension = "");
    static void RegDisconnectCb(const DisconnectCallback& cb, const std::string& json_extension = "");
    static void RegMultispotLoginNotifyCb(const MultiSpotLoginCallback& cb, const std::string& json_extension = "");
    static void RegKickoutOtherClientCb(const KickOtherCallback& cb, const std::string& json_extension = "");
    static void RegSyncMultiportPushConfigCb(const MultiportPushConfigCallback& cb,
                                             const std::string& json_extension = "");
    static void SetMultiportPushConfig(bool switch_on, const MultiportPushConfigCallback& cb,
                                       const std::string& json_extension = "");
    static void GetMultiportPushConfig(const MultiportPushConfigCallback& cb, const std::string& json_extension = "");

    // Deletes the standing callbacks of this module; calls no entry.
    static void ReleaseCallbacks();
};

} // namespace nim
