#include "upload.h"

#include <QCryptographicHash>

namespace standin {

std::string crash_sign(const std::string& file_name, const std::string& app, const std::string& version,
                       const std::string& platform)
{
    const std::string text = file_name + app + version + kCrashSignKey + platform;
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

bool crash_sign_ok(const std::string& sign, const std::string& file_name, const std::string& app,
                   const std::string& version, const std::string& platform)
{
    return !sign.empty() && sign == crash_sign(file_name, app, version, platform);
}

} // namespace standin
