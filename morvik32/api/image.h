#pragma once
// Pictures of the service: short references ("a:path" on the avatar host,
// "i:path" on the image host, anything else already an address) and their
// download into a QImage, delivered on the GUI thread.
#include <QByteArray>
#include <QImage>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace web::korrin::image {

using callback = std::function<void(unsigned long long id, bool ok, const QImage& image, void* context)>;
// Turns a decoded picture into what the caller keeps (for example a copy at
// the size it is shown), on the decoding thread: a picture far larger than
// its place never reaches the GUI thread. Must not touch GUI-thread state.
using prepare = std::function<QImage(const QImage& picture)>;

// No window shows a picture anywhere near this big; a larger one announced
// by a small body is refused before it is decoded.
constexpr int kMaxSide = 2048;
constexpr qint64 kMaxPixels = qint64(kMaxSide) * kMaxSide;

// The address of a picture reference; "" and full addresses unchanged.
std::string make_url(const std::string& ref);

// Starts the download through the request manager. cb is called once, on
// the GUI thread: false and a null image for a failed transfer, a status
// other than 200, an empty body, or bytes that decode() refuses. The body
// is decoded on the transfer's thread, never on the GUI thread; `prep`,
// when given, runs there too, on a decoded picture only.
unsigned long long load(const std::string& ref, callback cb, void* context, std::chrono::milliseconds timeout,
                        prepare prep = {});

// Loads started and not yet handed back or cancelled. GUI thread.
std::size_t pending();

// Pictures about to be asked for, fetched ahead from any thread (for
// example while the GUI thread is still busy building a window): the
// picture is downloaded and decoded now and kept for take_early(), for
// kEarlyKept at most. At most kMaxEarly are kept or on the way; more are
// not fetched early.
constexpr std::size_t kMaxEarly = 64;
constexpr std::chrono::milliseconds kEarlyTimeout{10000};
constexpr std::chrono::milliseconds kEarlyKept{60000};
// `prep` as for load().
void fetch_early(const std::string& ref, prepare prep = {});
// The picture fetched early for `ref`, handed out once; a null image when
// there is none (never fetched early, failed, or still on the way: then it
// is dropped when it arrives, as the caller fetches it itself).
QImage take_early(const std::string& ref);
// Forgets every picture fetched early (those on the way are dropped when
// they arrive), for example when the window that would take them goes.
void drop_early();

// Cancels a load by its id, also while its body is being decoded: cb is not
// called afterwards. (web::http::qt::cancel does the same.)
void cancel(unsigned long long id);

// The picture in `bytes`, or a null image when it is none, is neither PNG,
// JPEG nor GIF (told from its content), or would be decoded larger than the
// limits above (checked before decoding). Any thread.
QImage decode(const QByteArray& bytes);

// Test seam: runs on the thread that is about to decode a downloaded body
// (tests hold it there to see where decoding happens). Empty: nothing.
void set_before_decode(std::function<void()> hook);

} // namespace web::korrin::image
