#include "api/image.h"

#include "api/http/transport.h"
#include "api/limits.h"
#include "foundation/service_config.h"

namespace web::korrin::image {

std::string make_url(const std::string& ref)
{
    if (ref.empty())
        return ref;
    const auto colon = ref.find(':');
    if (colon == std::string::npos)
        return ref;
    const std::string prefix = ref.substr(0, colon);
    if (prefix == "a")
        return util::service::value(util::service::kAvatarBase).toStdString() + ref.substr(colon + 1);
    if (prefix == "i")
        return util::service::value(util::service::kImageBase).toStdString() + ref.substr(colon + 1);
    return ref;
}

unsigned long long load(const std::string& ref, callback cb, void* context, std::chrono::milliseconds timeout)
{
    return web::http::qt::get_url(
        make_url(ref),
        [cb = std::move(cb)](unsigned long long id, const web::http::result& r, void* ctx) {
            if (!cb)
                return;
            const std::string& body = std::get<2>(r);
            if (!std::get<0>(r) || std::get<1>(r) != 200 || body.empty()) {
                cb(id, false, QImage(), ctx);
                return;
            }
            QImage image;
            // Picture bodies are never scrambled.
            const bool ok = image.loadFromData(reinterpret_cast<const uchar*>(body.data()), int(body.size()));
            cb(id, ok, ok ? image : QImage(), ctx);
        },
        context, timeout, web::korrin::api::picture_transfer());
}

} // namespace web::korrin::image
