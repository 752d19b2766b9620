#pragma once
#include <QString>

#include <string>

namespace util::path {

// "<roaming app data>/MORVIK", created (0700) when missing; the relative
// "config" when the roaming folder itself cannot be made.
QString app_data_dir();
// "<app data>/log" and "<app data>/tmp", created when missing; bare "log" /
// "tmp" when the roaming folder cannot be made.
QString log_dir();
QString tmp_dir();
// "<exe dir>/mediadata" (not created).
QString media_data_dir();
// "<roaming app data>/MORVIK/dumps" (not created here).
QString dumps_dir();

// The running executable: full path, folder, file name (UTF-8; "" on failure).
std::string exe_path();
std::string exe_dir();
std::string exe_name();

} // namespace util::path
