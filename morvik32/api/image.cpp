#include "api/image.h"

#include "api/http/transport.h"
#include "api/limits.h"
#include "foundation/service_config.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImageReader>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace web::korrin::image {

namespace {

using cancel_flag = std::shared_ptr<std::atomic<bool>>;

// Loads not yet handed back, by id; GUI thread only.
std::map<unsigned long long, cancel_flag>& loading()
{
    static std::map<unsigned long long, cancel_flag> table;
    return table;
}

// A load cancelled through the manager leaves its entry here; dropped on
// the next load.
void drop_cancelled()
{
    auto& table = loading();
    for (auto it = table.begin(); it != table.end();)
        it = it->second->load() ? table.erase(it) : std::next(it);
}

std::function<void()>& before_decode()
{
    static std::function<void()> hook;
    return hook;
}

// Pictures fetched early, by address: empty while on the way. Never
// destroyed: a transfer may finish while the process ends.
struct early_table
{
    struct entry
    {
        std::optional<QImage> picture;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex mutex;
    std::map<std::string, entry> pictures;

    // Under the mutex: a picture nobody came for is not kept for ever.
    void drop_stale()
    {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pictures.begin(); it != pictures.end();)
            it = now - it->second.since > kEarlyKept ? pictures.erase(it) : std::next(it);
    }
};

early_table& early()
{
    static early_table* table = new early_table;
    return *table;
}

// The formats a picture host sends, told by their first bytes; "" for any
// other. Only these are decoded: their own headers give the size that the
// decoder allocates (other readers, such as an icon's, announce one size and
// decode another).
QByteArray accepted_format(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    return QByteArray();
}

// The area Qt's GIF reader allocates for the first picture: the canvas of
// the header, or the first frame's right and bottom edges where the canvas
// is zero or not believed. The larger of both, so neither can lie; an
// invalid size when no frame follows (nothing to decode). The blocks are
// walked as that reader walks them, so the frame measured is the one it
// decodes first.
QSize gif_canvas(const QByteArray& bytes)
{
    const auto byte = [&](qsizetype at) { return int(quint8(bytes.at(at))); };
    const auto word = [&](qsizetype at) { return byte(at) | (byte(at + 1) << 8); };
    if (bytes.size() < 13)
        return QSize();
    const int width = word(6);
    const int height = word(8);
    const int flags = byte(10);
    qsizetype at = 13;
    if (flags & 0x80)
        at += 3 * (2 << (flags & 7)); // global colour table
    while (at < bytes.size()) {
        const int introducer = byte(at++);
        if (introducer == ',') {
            if (at + 8 > bytes.size())
                return QSize();
            const int left = word(at);
            const int top = word(at + 2);
            return QSize(qMax(width, left + word(at + 4)), qMax(height, top + word(at + 6)));
        }
        // An extension: its label, then data blocks up to an empty one.
        // Anything else (the trailer, junk) ends the file without a frame.
        if (introducer != '!' || at >= bytes.size())
            return QSize();
        const int label = byte(at++);
        // Qt reads the first block of a graphic control or application
        // extension by its length even when that is zero, and only then
        // looks for the empty block: read it the same way, or a frame the
        // reader never sees is measured instead of the one it decodes.
        bool first = label == 0xF9 || label == 0xFF;
        while (at < bytes.size()) {
            const int length = byte(at++);
            if (length == 0 && !first)
                break;
            first = false;
            at += length;
        }
    }
    return QSize();
}

QImage decoded(const web::http::result& r, const prepare& prep)
{
    const std::string& body = std::get<2>(r);
    // Picture bodies are never scrambled.
    if (!std::get<0>(r) || std::get<1>(r) != 200 || body.empty())
        return QImage();
    if (before_decode())
        before_decode()();
    const QImage image = decode(QByteArray(body.data(), int(body.size())));
    return image.isNull() || !prep ? image : prep(image);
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
    if (bytes.isEmpty())
        return QImage();
    const QByteArray format = accepted_format(bytes);
    if (format.isEmpty()) {
        qWarning() << "picture refused: not a PNG, JPEG or GIF," << bytes.size() << "bytes";
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the reader of that format: no other plugin is asked to guess.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // The size first: a few bytes may announce gigabytes of pixels. Qt
    // announces a GIF's first frame but decodes onto its whole canvas.
    const QSize size = format == "gif" ? gif_canvas(bytes) : reader.size();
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

void set_before_decode(std::function<void()> hook)
{
    before_decode() = std::move(hook);
}

unsigned long long load(const std::string& ref, callback cb, void* context, std::chrono::milliseconds timeout,
                        prepare prep)
{
    // The manager's id space (callers keep these ids beside request ids),
    // but the reply is decoded on the transfer's own thread and comes to
    // the GUI thread once, decoded: a busy GUI thread delays no decoding.
    QObject* gui = web::http::qt::detail::manager::instance();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const unsigned long long id = web::http::qt::track(flag);
    drop_cancelled();
    loading()[id] = flag;
    web::http::options opts = web::korrin::api::picture_transfer();
    opts.skip = flag;
    web::http::get_url(
        make_url(ref),
        [id, flag, cb = std::move(cb), context, gui, prep = std::move(prep)](const web::http::result& r) {
            if (flag->load())
                return;
            const QImage image = decoded(r, prep);
            if (flag->load())
                return;
            QMetaObject::invokeMethod(
                gui,
                [id, flag, cb, context, image] {
                    auto& table = loading();
                    auto it = table.find(id);
                    if (it != table.end() && it->second == flag) {
                        table.erase(it);
                        web::http::qt::release(id);
                    }
                    if (!flag->load() && cb)
                        cb(id, !image.isNull(), image, context);
                },
                Qt::QueuedConnection);
        },
        timeout, opts);
    return id;
}

std::size_t pending()
{
    drop_cancelled();
    return loading().size();
}

void fetch_early(const std::string& ref, prepare prep)
{
    const std::string url = make_url(ref);
    if (url.empty())
        return;
    early_table& table = early();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        table.drop_stale();
        if (table.pictures.size() >= kMaxEarly ||
            !table.pictures.emplace(url, early_table::entry{std::nullopt, std::chrono::steady_clock::now()}).second)
            return;
    }
    web::http::get_url(
        url,
        [url, prep = std::move(prep)](const web::http::result& r) {
            const QImage image = decoded(r, prep);
            early_table& table = early();
            std::lock_guard<std::mutex> lock(table.mutex);
            auto it = table.pictures.find(url);
            // Gone: asked for while on the way (and fetched by the asker).
            if (it == table.pictures.end())
                return;
            if (image.isNull()) {
                table.pictures.erase(it);
            } else {
                it->second.picture = image;
                it->second.since = std::chrono::steady_clock::now();
            }
        },
        kEarlyTimeout, web::korrin::api::picture_transfer());
}

QImage take_early(const std::string& ref)
{
    const std::string url = make_url(ref);
    early_table& table = early();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.pictures.find(url);
    if (it == table.pictures.end())
        return QImage();
    // Still on the way: the asker fetches it itself, and this one is
    // dropped when it arrives.
    const QImage image = it->second.picture.value_or(QImage());
    table.pictures.erase(it);
    return image;
}

void drop_early()
{
    early_table& table = early();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.pictures.clear();
}

void cancel(unsigned long long id)
{
    // Sets the load's flag too: its id is tracked by the manager.
    web::http::qt::cancel(id);
    loading().erase(id);
}

} // namespace web::korrin::image
