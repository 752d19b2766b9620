#include "device.h"

#include "platform/identity.h"
#include "service_config.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace util::win::device {
namespace {

std::mutex g_query_mutex;
std::function<std::string()> g_query;

struct Pending
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string value;
};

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
    if (use_cache && !cache.empty())
        return cache;

    std::function<std::string()> query;
    {
        std::lock_guard<std::mutex> lock(g_query_mutex);
        query = g_query ? g_query : std::function<std::string()>(query_uuid);
    }
    // The worker owns its share of the state, so a late answer after the
    // limit lands in memory nobody waits for and is dropped with it.
    auto pending = std::make_shared<Pending>();
    std::string value;
    try {
        std::thread([pending, query] {
            std::string result;
            try {
                result = query();
            } catch (...) {
                result.clear();
            }
            std::lock_guard<std::mutex> lock(pending->m);
            pending->value = result;
            pending->done = true;
            pending->cv.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(pending->m);
        if (pending->cv.wait_for(lock, std::chrono::milliseconds(kQueryLimitMs), [&] { return pending->done; }))
            value = pending->value;
    } catch (...) {
        value.clear();
    }
    cache = value;
    return cache;
}

} // namespace util::win::device
