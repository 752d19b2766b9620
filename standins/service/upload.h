#pragma once
// The crash-upload form's signature, as the service checks it.
#include <string>

namespace standin {

// The key the client signs its crash uploads with (its built-in default).
inline constexpr const char* kCrashSignKey = "QK47RTM28-5WX63PB91Hqaz-m4kt-r7v36e";

// Lower-case hex MD5 of file name, app, version, key and platform.
std::string crash_sign(const std::string& file_name, const std::string& app, const std::string& version,
                       const std::string& platform);

// True when `sign` matches the other fields of the form.
bool crash_sign_ok(const std::string& sign, const std::string& file_name, const std::string& app,
                   const std::string& version, const std::string& platform);

} // namespace standin
