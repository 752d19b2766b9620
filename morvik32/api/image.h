#pragma once
// Pictures of the service: short references ("a:path" on the avatar host,
// "i:path" on the image host, anything else already an address) and their
// download into a QImage, delivered on the GUI thread.
#include <QImage>

#include <chrono>
#include <functional>
#include <string>

namespace web::korrin::image {

using callback = std::function<void(unsigned long long id, bool ok, const QImage& image, void* context)>;

// The address of a picture reference; "" and full addresses unchanged.
std::string make_url(const std::string& ref);

// Starts the download through the request manager; the id can be cancelled
// with web::http::qt::cancel. cb is called once, on the GUI thread: false
// and a null image for a failed transfer, a status other than 200, an empty
// body or bytes that are not a picture.
unsigned long long load(const std::string& ref, callback cb, void* context, std::chrono::milliseconds timeout);

} // namespace web::korrin::image
