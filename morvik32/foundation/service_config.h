#pragma once
// Read-only configuration of the service's hosts and built-in keys:
// "service.ini" beside the executable, or the file named by
// MORVIK_SERVICE_INI. Missing file or key: the built-in default.
// Never written by the program and never logged.
#include <QString>

namespace util::service {

QString value(const QString& key);

// Keys.
inline constexpr const char* kApiBase = "api/base";
inline constexpr const char* kApiDebug = "api/debug";
inline constexpr const char* kDeviceSalt = "api/device_salt";
inline constexpr const char* kPageHost = "hosts/page";
inline constexpr const char* kAvatarBase = "hosts/avatar";
inline constexpr const char* kImageBase = "hosts/image";
inline constexpr const char* kUploadUrl = "crash/upload_url";
inline constexpr const char* kCrashSignKey = "crash/sign_key";
inline constexpr const char* kVideoAuthAddress = "video/auth_address";
inline constexpr const char* kVideoPlatformAddress = "video/platform_address";
inline constexpr const char* kVideoAppKey = "video/app_key";
inline constexpr const char* kIdentityKey = "identity/key";
inline constexpr const char* kServiceHost = "hosts/service";       // customer-service chat pages
inline constexpr const char* kServiceAccount = "service/account";  // our account with that provider
inline constexpr const char* kImAppKey = "im/app_key";
inline constexpr const char* kImDatabaseKey = "im/db_key";
inline constexpr const char* kHomePage = "hosts/home";         // the service's home page

// The file in use (for diagnostics and tests).
QString file_path();

// Forgets what was read, so the next value() reads the file again.
void reload();

} // namespace util::service
