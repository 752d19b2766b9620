#pragma once
// Pictures of the service: short references ("a:path" on the avatar host,
// "i:path" on the image host, anything else already an address) and their
// download into a QImage, delivered on the GUI thread.
#include <QByteArray>
#include <QImage>

#include <chrono>
#include <functional>
#include <string>

class QThreadPool;

namespace web::korrin::image {

using callback = std::function<void(unsigned long long id, bool ok, const QImage& image, void* context)>;

// No window shows a picture anywhere near this big; a larger one announced
// by a small body is refused before it is decoded.
constexpr int kMaxSide = 2048;
constexpr qint64 kMaxPixels = qint64(kMaxSide) * kMaxSide;

// The address of a picture reference; "" and full addresses unchanged.
std::string make_url(const std::string& ref);

// Starts the download through the request manager. cb is called once, on
// the GUI thread: false and a null image for a failed transfer, a status
// other than 200, an empty body, bytes that are not a picture, or a picture
// larger than the limits above. The body is decoded off the GUI thread.
unsigned long long load(const std::string& ref, callback cb, void* context, std::chrono::milliseconds timeout);

// Cancels a load by its id, also while its body is being decoded: cb is not
// called afterwards. (web::http::qt::cancel stops only the transfer.)
void cancel(unsigned long long id);

// The picture in `bytes` (format from its content), or a null image when it
// is none or its announced size is over the limits. Any thread.
QImage decode(const QByteArray& bytes);

// The threads that decode; tests hold them to see where decoding happens.
QThreadPool* decode_pool();

} // namespace web::korrin::image
