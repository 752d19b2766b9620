// Fetching pictures: the size a body announces is checked before decoding,
// decoding happens off the GUI thread, and a cancel also stops a picture
// that is being decoded.
#include "wait_for.h"
#include "api/http/transport.h"
#include "api/image.h"
#include "local_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A tiny PNG whose header announces width x height: a decompression bomb.
QByteArray announcing(int width, int height)
{
    QByteArray bytes = png(1, 1);
    // Signature (8), length (4), "IHDR" (4), width, height, ..., CRC over type and data.
    qToBigEndian<quint32>(quint32(width), reinterpret_cast<uchar*>(bytes.data()) + 16);
    qToBigEndian<quint32>(quint32(height), reinterpret_cast<uchar*>(bytes.data()) + 20);
    qToBigEndian<quint32>(crc32(bytes.mid(12, 17)), reinterpret_cast<uchar*>(bytes.data()) + 29);
    return bytes;
}

// A GIF of canvasWidth x canvasHeight with a two-colour table, then
// `blocks` (frames and extensions), then the trailer.
QByteArray gifOf(int canvasWidth, int canvasHeight, const QByteArray& blocks)
{
    QByteArray bytes("GIF89a");
    bytes.append(char(canvasWidth & 0xFF)).append(char((canvasWidth >> 8) & 0xFF));
    bytes.append(char(canvasHeight & 0xFF)).append(char((canvasHeight >> 8) & 0xFF));
    bytes.append("\x80\x00\x00", 3);                       // a two-colour table follows
    bytes.append("\xff\x00\x00\x00\x00\xff", 6);           // red, blue
    return bytes + blocks + ';';
}

// A frame of width x height at left, top whose data holds a single pixel.
QByteArray frame(int left, int top, int width, int height)
{
    QByteArray bytes(",");
    for (int v : {left, top, width, height})
        bytes.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    bytes.append('\0');
    bytes.append("\x02\x02\x44\x01\x00", 5);               // codes: clear, 0, end
    return bytes;
}

// A GIF whose one frame (width x height at left, top) lies on a canvas of
// canvasWidth x canvasHeight.
QByteArray gif(int canvasWidth, int canvasHeight, int left, int top, int width, int height)
{
    return gifOf(canvasWidth, canvasHeight, frame(left, top, width, height));
}

// No canvas; an extension (graphic control 0xF9 or application 0xFF) whose
// first block is empty, then what looks like a 1 x 1 frame. Qt's reader
// takes that frame's introducer as the length of a 44-byte block and then
// decodes the width x height frame after it, on a canvas of that size.
QByteArray hiding(char label, int width, int height)
{
    QByteArray bytes = QByteArray("GIF89a\0\0\0\0\0\0\0!", 14) + label + '\0';
    bytes += frame(0, 0, 1, 1).left(9);
    bytes.append(QByteArray(62 - bytes.size(), '\0'));
    return bytes + frame(0, 0, width, height) + ';';
}

// An extension: introducer, label, each block after its length, the empty
// block that ends it.
QByteArray extension(char label, std::initializer_list<QByteArray> blocks)
{
    QByteArray bytes = QByteArray("!") + label;
    for (const QByteArray& block : blocks)
        bytes += char(block.size()) + block;
    return bytes + '\0';
}

// Extensions of ordinary GIFs: looping, other application data, a comment
// holding frame-like bytes, a graphic control with a transparent colour.
const QByteArray kLooping = extension('\xff', {"NETSCAPE2.0", QByteArray("\x01\x00\x00", 3)});
const QByteArray kXmp = extension('\xff', {"XMP DataXMP", "<x/>\n", QByteArray(",\x00\x00\xff\x3f", 5)});
const QByteArray kComment = extension('\xfe', {QByteArray(",\x00\x00\x00\x00\xff\x3f\xff\x3f made by", 17)});
const QByteArray kControl = extension('\xf9', {QByteArray("\x05\x0a\x00\x01", 4)});

// An icon file with one directory entry that says 16 x 16 and holds `inner`.
QByteArray icon(const QByteArray& inner)
{
    QByteArray bytes;
    const auto put = [&](quint32 v, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    put(0, 2);
    put(1, 2); // an icon, not a cursor
    put(1, 2); // one entry
    bytes.append(char(16));
    bytes.append(char(16));
    put(0, 2);
    put(1, 2);
    put(32, 2);
    put(quint32(inner.size()), 4);
    put(22, 4); // the picture right after the directory
    return bytes + inner;
}

QByteArray saved(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

TEST(PictureDecode, TheSizeIsCheckedBeforeDecoding)
{
    using web::korrin::image::kMaxSide;
    // Why a picture is refused, as the warning says.
    enum Refusal { None, Size, Kind };
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3000\" height=\"3000\">"
                         "<rect width=\"3000\" height=\"3000\" fill=\"red\"/></svg>");
    struct Case { const char* name; QByteArray bytes; bool ok; Refusal refusal; QSize size; };
    const Case cases[] = {
        {"small picture", png(30, 20), true, None, QSize(30, 20)},
        {"largest allowed", png(kMaxSide, kMaxSide), true, None, QSize(kMaxSide, kMaxSide)},
        {"one pixel too wide", announcing(kMaxSide + 1, 10), false, Size, {}},
        {"one pixel too high", announcing(10, kMaxSide + 1), false, Size, {}},
        {"bomb: 20000 x 20000 in a few bytes", announcing(20000, 20000), false, Size, {}},
        {"JPEG", saved(small, "JPEG"), true, None, QSize(10, 10)},
        {"GIF", gif(1, 1, 0, 0, 1, 1), true, None, QSize(1, 1)},
        {"GIF on the largest allowed canvas", gif(kMaxSide, kMaxSide, 0, 0, 1, 1), true, None,
         QSize(kMaxSide, kMaxSide)},
        // Qt announces the frame's 1 x 1 and decodes onto the whole canvas.
        {"GIF: 1 x 1 frame on a 4096 x 4096 canvas", gif(4096, 4096, 0, 0, 1, 1), false, Size, {}},
        {"GIF: 1 x 1 frame on a 2049 x 1 canvas", gif(kMaxSide + 1, 1, 0, 0, 1, 1), false, Size, {}},
        // Without a canvas, the frame's far edge makes one.
        {"GIF: no canvas, 1 x 1 frame at x = 3000", gif(0, 0, 3000, 0, 1, 1), false, Size, {}},
        {"GIF without a frame", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), false, None, {}},
        // Ordinary GIFs with extensions, shown at their canvas; Qt decodes
        // the first frame only, so a later, larger frame makes no canvas.
        {"animated GIF: looping, comment, transparency",
         gifOf(20, 10, kLooping + kComment + kControl + frame(0, 0, 20, 10) + kControl + frame(5, 5, 3, 3)), true,
         None, QSize(20, 10)},
        {"GIF with XMP data", gifOf(4, 3, kXmp + frame(0, 0, 4, 3)), true, None, QSize(4, 3)},
        {"GIF: no canvas, 4 x 3 frame, then a 3000 x 3000 frame",
         gifOf(0, 0, kControl + frame(0, 0, 4, 3) + kControl + frame(0, 0, 3000, 3000)), true, None, QSize(4, 3)},
        // An extension's empty first block does not end it for Qt's reader:
        // the next byte is read as a block length.
        {"GIF: graphic control with an empty first block, then a frame",
         gifOf(0, 0, QByteArray("!\xf9\x00\x00", 4) + frame(0, 0, 3, 2)), true, None, QSize(3, 2)},
        {"GIF: application extension with an empty first block, then a frame",
         gifOf(0, 0, QByteArray("!\xff\x00\x02" "ab\x00", 7) + frame(0, 0, 3, 2)), true, None, QSize(3, 2)},
        // ... and a frame the reader never sees does not stand in for the
        // one it decodes. Sizes in the refusal are those of the hidden frame.
        {"GIF: 16383 x 16383 behind an empty graphic control block",
         QByteArray::fromHex("4749463839610000000000000021f900"
                             "2c000000000100010000000000000000"
                             "00000000000000000000000000000000"
                             "00000000000000000000000000002c00"
                             "000000ff3fff3f0002024401003b"),
         false, Size, QSize(16383, 16383)},
        {"GIF: 16383 x 16383 behind an empty application block", hiding('\xff', 16383, 16383), false, Size,
         QSize(16383, 16383)},
        {"GIF: 4096 x 4096 behind an empty graphic control block", hiding('\xf9', 4096, 4096), false, Size,
         QSize(4096, 4096)},
        {"GIF: 65535 x 1000 behind an empty application block", hiding('\xff', 65535, 1000), false, Size,
         QSize(65535, 1000)},
        {"GIF: 2049 x 1 behind an empty graphic control block", hiding('\xf9', kMaxSide + 1, 1), false, Size,
         QSize(kMaxSide + 1, 1)},
        {"GIF: 1 x 2049 behind an empty application block", hiding('\xff', 1, kMaxSide + 1), false, Size,
         QSize(1, kMaxSide + 1)},
        // The directory says 16 x 16; the PNG inside is decoded at its own size.
        {"icon: 16 x 16 entry holding a 3000 x 3000 PNG", icon(png(3000, 3000)), false, Kind, {}},
        {"icon: 16 x 16 entry holding a 16 x 16 PNG", icon(png(16, 16)), false, Kind, {}},
        {"SVG", svg, false, Kind, {}},
        {"BMP", saved(small, "BMP"), false, Kind, {}},
        {"not a picture", QByteArray("<html>404</html>"), false, Kind, {}},
        {"nothing", QByteArray(), false, None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty() && c.refusal != None);
        g_warnings.clear();
        QtMessageHandler old = qInstallMessageHandler(collect);
        const QImage image = web::korrin::image::decode(c.bytes);
        qInstallMessageHandler(old);
        EXPECT_EQ(!image.isNull(), c.ok);
        if (c.ok) {
            EXPECT_EQ(image.size(), c.size);
        }
        const QStringList refused = g_warnings.filter("picture refused");
        const std::string said = g_warnings.join('\n').toStdString();
        if (c.refusal == Size && c.size.isValid()) {
            EXPECT_FALSE(refused.filter(QString("%1 x %2 pixels").arg(c.size.width()).arg(c.size.height())).isEmpty())
                << said;
        }
        EXPECT_EQ(refused.size(), c.refusal == None ? 0 : 1) << said;
        EXPECT_EQ(!refused.filter("pixels").isEmpty(), c.refusal == Size) << said;
        EXPECT_EQ(!refused.filter("not a PNG, JPEG or GIF").isEmpty(), c.refusal == Kind) << said;
    }
}

class PictureLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        web::http::global_init();
        server.server().Get("/picture.png", [this](const httplib::Request&, httplib::Response& res) {
            ++served;
            res.set_content(body.constData(), size_t(body.size()), "image/png");
        });
        ASSERT_TRUE(server.start());
        url = server.base_url() + "picture.png";
    }

    void TearDown() override { web::korrin::image::set_before_decode({}); }

    // Every decoding thread waits until release() is called; `decoder` is
    // the last one that came to decode.
    void holdDecoders()
    {
        web::korrin::image::set_before_decode([this] {
            decoder = QThread::currentThread();
            ++holding;
            gate.acquire();
        });
    }
    void release() { gate.release(holding.load()); }

    testsupport::LocalHttpServer server;
    QByteArray body = png(64, 48);
    std::atomic<int> served{0};
    std::atomic<int> holding{0};
    std::atomic<QThread*> decoder{nullptr};
    QSemaphore gate;
    std::string url;
};

TEST_F(PictureLoad, DecodingIsLeftToOtherThreadsAndTheResultComesBackOnTheGuiThread)
{
    holdDecoders();
    int calls = 0;
    bool ok = false;
    QSize size;
    QThread* thread = nullptr;
    web::korrin::image::load(
        url,
        [&](unsigned long long, bool success, const QImage& image, void*) {
            ++calls;
            ok = success;
            size = image.size();
            thread = QThread::currentThread();
        },
        nullptr, std::chrono::milliseconds(5000));
    ASSERT_TRUE(waitFor([&] { return holding == 1; }));
    QTest::qWait(300);
    // The body arrived and waits to be decoded on another thread; nothing
    // reached this one.
    EXPECT_EQ(calls, 0);
    EXPECT_NE(decoder.load(), QCoreApplication::instance()->thread());
    release();
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(size, QSize(64, 48));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// What the caller keeps is made where the picture is decoded, never on the
// GUI thread; a body that is no picture is never handed to it.
TEST_F(PictureLoad, APictureIsPreparedOnTheDecodingThread)
{
    std::atomic<int> prepared{0};
    std::atomic<QThread*> preparer{nullptr};
    const auto halve = [&](const QImage& picture) {
        ++prepared;
        preparer = QThread::currentThread();
        return picture.scaled(picture.size() / 2);
    };
    int calls = 0;
    QSize size;
    web::korrin::image::load(
        url,
        [&](unsigned long long, bool, const QImage& image, void*) {
            ++calls;
            size = image.size();
        },
        nullptr, std::chrono::milliseconds(5000), halve);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_EQ(size, QSize(32, 24));
    EXPECT_EQ(prepared, 1);
    EXPECT_NE(preparer.load(), QCoreApplication::instance()->thread());

    body = QByteArray("not a picture");
    bool ok = true;
    web::korrin::image::load(
        url + "?broken=1",
        [&](unsigned long long, bool success, const QImage&, void*) {
            ++calls;
            ok = success;
        },
        nullptr, std::chrono::milliseconds(5000), halve);
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(prepared, 1);
}

// A GUI thread busy with other work (the window's first frame) holds up
// neither the download nor the decoding; only the hand-over waits for it.
TEST_F(PictureLoad, DecodingGoesOnWhileTheGuiThreadIsBusy)
{
    web::korrin::image::set_before_decode([this] { ++holding; });
    int calls = 0;
    QSize size;
    web::korrin::image::load(
        url,
        [&](unsigned long long, bool, const QImage& image, void*) {
            ++calls;
            size = image.size();
        },
        nullptr, std::chrono::milliseconds(5000));
    QElapsedTimer busy;
    busy.start();
    while (holding == 0 && busy.elapsed() < 3000)
        QThread::msleep(5);
    EXPECT_EQ(holding, 1);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_EQ(size, QSize(64, 48));
}

TEST_F(PictureLoad, ACancelledPictureIsDroppedEvenWhileBeingDecoded)
{
    holdDecoders();
    int calls = 0;
    const unsigned long long id = web::korrin::image::load(
        url, [&](unsigned long long, bool, const QImage&, void*) { ++calls; }, nullptr,
        std::chrono::milliseconds(5000));
    ASSERT_TRUE(waitFor([&] { return holding == 1; }));
    web::korrin::image::cancel(id);
    release();
    QTest::qWait(500);
    EXPECT_EQ(calls, 0);
}

// A picture fetched early is handed out once, to whoever asks first; a
// failed one is not kept.
TEST_F(PictureLoad, AnEarlyPictureIsHandedOutOnce)
{
    EXPECT_TRUE(web::korrin::image::take_early(url).isNull());
    web::korrin::image::fetch_early(url);
    web::korrin::image::fetch_early(url);
    ASSERT_TRUE(waitFor([&] { return served == 1; }));
    QTest::qWait(500);
    const QImage early = web::korrin::image::take_early(url);
    EXPECT_EQ(early.size(), QSize(64, 48));
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(web::korrin::image::take_early(url).isNull());

    // Asked for while still on the way: the asker fetches it itself, and
    // the early one is not kept when it arrives.
    holdDecoders();
    const std::string slow = url + "?slow=1";
    web::korrin::image::fetch_early(slow);
    ASSERT_TRUE(waitFor([&] { return holding == 1; }));
    EXPECT_TRUE(web::korrin::image::take_early(slow).isNull());
    release();
    QTest::qWait(200);
    EXPECT_TRUE(web::korrin::image::take_early(slow).isNull());
    web::korrin::image::set_before_decode({});

    body = QByteArray("not a picture");
    const std::string other = url + "?broken=1";
    web::korrin::image::fetch_early(other);
    ASSERT_TRUE(waitFor([&] { return served == 3; }));
    QTest::qWait(200);
    EXPECT_TRUE(web::korrin::image::take_early(other).isNull());
    // Not kept as failed either: asked again, it is fetched again.
    web::korrin::image::fetch_early(other);
    ASSERT_TRUE(waitFor([&] { return served == 4; }));
}

TEST_F(PictureLoad, ABombIsRefusedWithOneFailedCall)
{
    body = announcing(20000, 20000);
    int calls = 0;
    bool ok = true;
    web::korrin::image::load(
        url,
        [&](unsigned long long, bool success, const QImage& image, void*) {
            ++calls;
            ok = success || !image.isNull();
        },
        nullptr, std::chrono::milliseconds(5000));
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_FALSE(ok);
    QTest::qWait(200);
    EXPECT_EQ(calls, 1);
}

} // namespace
