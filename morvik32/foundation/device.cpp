#include "device.h"
#include "device_query.h"

#include "platform/identity.h"
#include "service_config.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <mutex>

namespace util::win::device {
namespace {

std::mutex g_query_mutex;
std::function<std::string()> g_query;

} // namespace

std::string format_uuid(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16 && i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += digits[c >> 4];
        out += digits[c & 0xf];
    }
    return out;
}

std::string query_uuid()
{
    const std::string id = platform::identity::machine_id();
    if (id.empty())
        return kDefaultUuid;
    const QByteArray key = util::service::value(util::service::kIdentityKey).toUtf8();
    const QByteArray mac = QMessageAuthenticationCode::hash(QByteArray::fromStdString(id), key,
                                                            QCryptographicHash::Sha256);
    const std::string value = format_uuid(mac.toStdString());
    return value.size() == 36 ? value : std::string(kDefaultUuid);
}

void set_query(std::function<std::string()> query)
{
    std::lock_guard<std::mutex> lock(g_query_mutex);
    g_query = std::move(query);
}

std::string uuid(bool use_cache)
{
    static std::string cache;
    std::function<std::string()> query;
    {
        std::lock_guard<std::mutex> lock(g_query_mutex);
        query = g_query ? g_query : std::function<std::string()>(query_uuid);
    }
    return cached_within(cache, use_cache, query, kQueryLimitMs);
}

} // namespace util::win::device
