#include "api/image.h"

#include "api/http/transport.h"
#include "api/limits.h"
#include "foundation/service_config.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>

namespace web::korrin::image {

namespace {

using cancel_flag = std::shared_ptr<std::atomic<bool>>;

// Loads whose body is being decoded, by id; GUI thread only.
std::map<unsigned long long, cancel_flag>& decoding()
{
    static std::map<unsigned long long, cancel_flag> table;
    return table;
}

} // namespace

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

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size first: a few bytes may announce gigabytes of pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels) {
        if (size.isValid())
            qWarning() << "picture refused:" << size.width() << "x" << size.height() << "pixels";
        return QImage();
    }
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

QThreadPool* decode_pool()
{
    // Owned by the application, which waits for running decodes when it ends.
    static QPointer<QThreadPool> pool;
    if (!pool && QCoreApplication::instance()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
    }
    return pool.data();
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
            // Picture bodies are never scrambled.
            const QByteArray bytes(body.data(), int(body.size()));
            QThreadPool* pool = decode_pool();
            if (!pool) {
                const QImage image = decode(bytes);
                cb(id, !image.isNull(), image, ctx);
                return;
            }
            auto flag = std::make_shared<std::atomic<bool>>(false);
            decoding()[id] = flag;
            QPointer<QThreadPool> back(pool);
            pool->start([bytes, id, flag, cb, ctx, back] {
                if (flag->load())
                    return;
                const QImage image = decode(bytes);
                if (!back)
                    return;
                QMetaObject::invokeMethod(
                    back.data(),
                    [id, flag, cb, ctx, image] {
                        auto& table = decoding();
                        auto it = table.find(id);
                        if (it != table.end() && it->second == flag)
                            table.erase(it);
                        if (!flag->load())
                            cb(id, !image.isNull(), image, ctx);
                    },
                    Qt::QueuedConnection);
            });
        },
        context, timeout, web::korrin::api::picture_transfer());
}

void cancel(unsigned long long id)
{
    web::http::qt::cancel(id);
    auto& table = decoding();
    auto it = table.find(id);
    if (it != table.end()) {
        it->second->store(true);
        table.erase(it);
    }
}

} // namespace web::korrin::image
