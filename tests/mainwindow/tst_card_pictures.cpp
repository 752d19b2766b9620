// Room cards keep their pictures at the size they are drawn: a service that
// sends huge doll pictures for a long room list does not make the client
// hold them all, nor do pictures that hide how big they decode.
#include "api/image.h"
#include "mainwindow/ULKMainDialog.h"
#include "windows/Catcher.h"
#include "windows/CatcherDataModel.h"
#include "windows/ImageCache.h"
#include "window_fixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtMath>

namespace {

// Resident memory of this process, in bytes (0 when unreadable).
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

using CardPictures = ServiceWindow;

TEST_F(CardPictures, HugePicturesOfAFullRoomListAreKeptAtTheDrawnSize)
{
    constexpr int kCards = 60;
    constexpr int kSide = 2048;
    // 12 demo rooms + 48: three pages; every room its own picture address,
    // so no card gets another's picture from the cache.
    service.control("rooms", {{"add", kCards - 12}});
    ASSERT_EQ(service.control("pictures", {{"side", kSide}, {"per_room", true}}).value("side", 0), kSide);

    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentBytes()); });
    sampler.start(10);

    auto* w = new ULKMainDialog;
    w->initSubAreas();
    w->roomRefreshTimer()->stop();
    // What reaches the GUI thread for the cards: already at their size.
    QSize largestHandedOver;
    QObject::connect(w, &ULKMainDialog::signalImage, w, [&](DataType type, int, const QImage& picture, const QString&) {
        if (type == RoomCardImage)
            largestHandedOver = largestHandedOver.expandedTo(picture.size());
    });
    CatcherDataModel* model = w->catcherModel();
    const qint64 defaultKey = Catcher::defaultImage().cacheKey();
    auto withPicture = [&] {
        int n = 0;
        for (int i = 0; i < model->count(); ++i)
            n += model->image(model->index(i / 2, i % 2)).cacheKey() != defaultKey;
        return n;
    };
    const bool all = waitFor([&] { return model->count() == kCards && withPicture() == kCards; }, 60000);
    QTest::qWait(500);
    sampler.stop();
    peak = qMax(peak, residentBytes());
    const qint64 after = residentBytes();
    ASSERT_TRUE(all) << model->count() << " cards, " << withPicture() << " with their picture";

    // Each card keeps the square it is drawn in, in device pixels.
    const int side = qCeil(Catcher::kImageSide * qGuiApp->devicePixelRatio());
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        ASSERT_EQ(qGuiApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    for (int i = 0; i < kCards; ++i)
        EXPECT_EQ(model->image(model->index(i / 2, i % 2)).size(), QSize(side, side)) << "card " << i;
    EXPECT_EQ(largestHandedOver, QSize(side, side));

    // 60 pictures of 16 MiB decoded: about 1 GB if kept. What stays is the
    // window itself, the bounded picture cache and the small card pictures.
    const qint64 MiB = 1 << 20;
    std::printf("cards %d px; resident: before %lld MiB, peak %lld MiB, after %lld MiB\n", side, before / MiB, peak / MiB,
                after / MiB);
    EXPECT_LT(after - before, 250 * MiB);
    EXPECT_LT(peak - before, 500 * MiB);
    delete w;
}

// Pictures whose header announces a small size and that decode to a huge
// one: a 1 x 1 GIF frame on a 4096 x 4096 canvas, an icon whose 16 x 16
// entry holds a 3000 x 3000 PNG. Every card's is refused before decoding,
// and each card keeps its default picture.
TEST_F(CardPictures, PicturesThatHideTheirSizeAreRefused)
{
    constexpr int kCards = 60;
    service.control("rooms", {{"add", kCards - 12}});
    struct Case { const char* form; int side; };
    for (const Case& c : {Case{"gif_canvas", 4096}, Case{"icon", 3000}}) {
        SCOPED_TRACE(c.form);
        ASSERT_EQ(service.control("pictures", {{"side", c.side}, {"form", c.form}, {"per_room", true}})
                      .value("side", 0),
                  c.side);
        auto* w = new ULKMainDialog;
        w->initSubAreas();
        w->roomRefreshTimer()->stop();
        CatcherDataModel* model = w->catcherModel();
        int handedOver = 0;
        QObject::connect(w, &ULKMainDialog::signalImage, w, [&](DataType type, int, const QImage&, const QString&) {
            handedOver += type == RoomCardImage;
        });
        // Every card's picture asked for and answered.
        ASSERT_TRUE(waitFor([&] { return model->count() == kCards && web::korrin::image::pending() == 0; }, 60000))
            << model->count() << " cards, " << web::korrin::image::pending() << " pictures on the way";
        QTest::qWait(300);
        EXPECT_EQ(handedOver, 0);
        const qint64 defaultKey = Catcher::defaultImage().cacheKey();
        for (int i = 0; i < kCards; ++i)
            EXPECT_EQ(model->image(model->index(i / 2, i % 2)).cacheKey(), defaultKey) << "card " << i;
        delete w;
    }
}

// A card keeps a copy at its size, cached apart from the picture: the cover
// of the same address still gets the picture itself, not the card's copy.
TEST_F(CardPictures, TheCardsCopyIsNotTheCover)
{
    auto* w = new ULKMainDialog;
    QList<QPair<Catcher, QString>> cards;
    for (int i = 0; i < 2; ++i)
        cards.append({Catcher(900 + i, 50 + i, 2, 10, "娃娃", "", "", "", "", 0, "i:shared.png"), "i:shared.png"});
    w->slotDataList(cards, 1);
    ASSERT_EQ(w->catcherModel()->count(), 2);
    QSignalSpy images(w, &ULKMainDialog::signalImage);

    QImage big(1000, 800, QImage::Format_RGB32);
    big.fill(Qt::red);
    w->slotImage(RoomCardImage, 0, big, "i:shared.png");
    const int side = Catcher::imageSide();
    const QImage card = w->catcherModel()->image(w->catcherModel()->index(0, 0));
    EXPECT_EQ(card.size(), QSize(side, side));
    EXPECT_EQ(card.pixelColor(side / 2, side / 2), QColor(Qt::red));
    EXPECT_EQ(ImageCache::instance().cachedRoomImage(Catcher::imageCacheKey("i:shared.png")).size(), QSize(side, side));
    EXPECT_TRUE(ImageCache::instance().cachedRoomImage("i:shared.png").isNull());

    // Another card of the address: the copy, at once.
    images.clear();
    w->requestImage(RoomCardImage, 1, "i:shared.png");
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images.first().at(2).value<QImage>().size(), QSize(side, side));
    // The cover: not from the card's copy (fetched instead).
    images.clear();
    w->requestImage(RoomCoverImage, 0, "i:shared.png");
    EXPECT_TRUE(images.isEmpty());
    // Once the picture itself is cached (by a cover), a card takes it, and
    // keeps a copy at its size.
    w->slotImage(RoomCoverImage, 0, big, "i:other.png");
    EXPECT_EQ(ImageCache::instance().cachedRoomImage("i:other.png").size(), big.size());
    images.clear();
    w->requestImage(RoomCardImage, 1, "i:other.png");
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images.first().at(2).value<QImage>().size(), big.size());
    w->slotImage(RoomCardImage, 1, images.first().at(2).value<QImage>(), "i:other.png");
    EXPECT_EQ(w->catcherModel()->image(w->catcherModel()->index(0, 1)).size(), QSize(side, side));
    delete w;
}

} // namespace
