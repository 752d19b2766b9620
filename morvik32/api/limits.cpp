/*
 * Builds the options of the two transfer lanes, each body limit read from its service
 * configuration key by configured(), falling back to the header's default.
 */
#include "api/limits.h"

#include "foundation/service_config.h"

#include <algorithm>

namespace web::korrin::api {
namespace {

std::size_t configured(const char* key, std::size_t fallback)
{
    bool ok = false;
    const qulonglong value = util::service::value(QString::fromLatin1(key)).trimmed().toULongLong(&ok);
    // Unreadable or empty text fails the conversion, so "abc", "" or "0" all give the fallback;
    // e.g. "0" for API replies yields 8 MiB.
    if (!ok || value == 0)
        return fallback;
    return static_cast<std::size_t>(std::min<qulonglong>(value, web::http::kMaxBodyLimit));
}

} // namespace

web::http::options api_transfer()
{
    return {web::http::lane::api, configured(kMaxApiBodyKey, kDefaultMaxApiBody)};
}

web::http::options picture_transfer()
{
    return {web::http::lane::picture, configured(kMaxPictureBodyKey, kDefaultMaxPictureBody)};
}

} // namespace web::korrin::api
