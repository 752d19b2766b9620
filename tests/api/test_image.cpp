// Picture references and downloads from the stand-in service's hosts.
#include "api/http/transport.h"
#include "api/image.h"
#include "service_fixture.h"

#include <QCoreApplication>
#include <QThread>

using namespace std::chrono_literals;
namespace image = web::korrin::image;

namespace apitest {
namespace {

// Everything one callback delivered, plus how many times it ran and whether it ran on the
// application's main thread. The zero defaults mean the callback never came.
struct Loaded
{
    unsigned long long id = 0;
    bool ok = false;
    QImage picture;
    void* context = nullptr;
    int calls = 0;
    bool on_gui = false;
};

class Image : public ServiceTest
{
protected:
    // Starts a load with a 10 s limit and pumps events until the callback has run. It then pumps
    // 100 ms more so that a second call would be caught. The callback must run exactly once and
    // must report the id that load returned.
    Loaded load(const std::string& ref, void* context = nullptr)
    {
        Loaded l;
        const auto id = image::load(ref, [&](unsigned long long i, bool ok, const QImage& img, void* c) {
            l.id = i;
            l.ok = ok;
            l.picture = img;
            l.context = c;
            ++l.calls;
            // Compares the running thread with the thread of the QCoreApplication instance, so a
            // callback delivered on any other thread leaves this false.
            l.on_gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        }, context, 10000ms);
        EXPECT_TRUE(pump_until([&] { return l.calls > 0; })) << ref;
        pump_for(100);
        EXPECT_EQ(l.calls, 1) << ref;
        EXPECT_EQ(l.id, id);
        return l;
    }
};

} // namespace

TEST(ImageUrl, References)
{
    // Prefix "a:" maps to the avatar host and "i:" to the image host. The rest of the reference is
    // appended to the base as written, so "a:" alone gives the base itself, trailing slash
    // included.
    write_service_ini({{"hosts/avatar", "http://av.test/base/"}, {"hosts/image", "https://img.test/"}});
    struct Case { std::string ref, url; };
    const std::vector<Case> cases = {
        {"a:x/y.png", "http://av.test/base/x/y.png"},
        {"i:x.png", "https://img.test/x.png"},
        {"i:a:b.png", "https://img.test/a:b.png"}, // split at the first ":"
        {"a:", "http://av.test/base/"},
        {"http://other.test/p.png", "http://other.test/p.png"},
        {"b:x.png", "b:x.png"},
        {"A:x.png", "A:x.png"},
        {"noprefix.png", "noprefix.png"},
        {"", ""},
    };
    // Any other reference comes back unchanged, including an upper-case prefix and the empty
    // string.
    for (const Case& c : cases)
        EXPECT_EQ(image::make_url(c.ref), c.url) << c.ref;
}

TEST_F(Image, LoadsPicturesOfBothHosts)
{
    int marker = 0;
    // The marker's address checks that the context pointer reaches the callback as given.
    const Loaded doll = load("i:doll/1.png", &marker);
    EXPECT_TRUE(doll.ok);
    EXPECT_EQ(doll.picture.size(), QSize(300, 300));
    EXPECT_EQ(doll.context, &marker);
    EXPECT_TRUE(doll.on_gui);
    const Loaded avatar = load("a:portrait/10001.png");
    EXPECT_TRUE(avatar.ok);
    EXPECT_FALSE(avatar.picture.isNull());
    // A full address is used as it stands.
    EXPECT_TRUE(load(root_ + "image/doll/2.png").ok);
}

TEST_F(Image, FailuresCallBackOnceWithANullImage)
{
    // The script entry sets the body of image/doll/3.png, and that reference is expected to fail
    // along with the others below.
    script({{"path", "image/doll/3.png"}, {"body", "empty"}});
    for (const std::string ref : {"i:no-such-picture.png", "i:broken.png", "i:doll/3.png", "file:///etc/hostname",
                                  "", "http://127.0.0.1:1/x.png"}) {
        // Each failing reference must still call back exactly once, checked inside load, with ok
        // false and a null image.
        const Loaded l = load(ref);
        EXPECT_FALSE(l.ok) << ref;
        EXPECT_TRUE(l.picture.isNull()) << ref;
    }
}

TEST_F(Image, CancelledAndEmptyCallbacks)
{
    bool called = false;
    const auto id = image::load("i:doll/4.png", [&](auto, bool, const QImage&, void*) { called = true; }, nullptr, 10000ms);
    // Cancelling right after the load must keep the callback from ever running.
    web::http::qt::cancel(id);
    // A load with no callback at all must not crash, and it must not leave a transfer pending.
    image::load("i:doll/5.png", nullptr, nullptr, 10000ms);
    pump_for(500);
    EXPECT_FALSE(called);
    EXPECT_EQ(web::http::qt::detail::manager::instance()->pending(), 0u);
}

TEST_F(Image, PicturesPastTheConfiguredCapFail)
{
    // The doll pictures are several KiB; a cap of 1000 bytes refuses them.
    write_service_ini({{"api/base", root_}, {"hosts/image", root_ + "image/"}, {"transfer/max_picture_body", "1000"}});
    // With the 1000-byte cap written above, the picture is refused even though the same reference
    // loads later in this test.
    const Loaded refused = load("i:doll/1.png");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.picture.isNull());
    // After the service is pointed back at root_, the same reference is expected to load again.
    point_service_at(root_);
    EXPECT_TRUE(load("i:doll/1.png").ok);
}

} // namespace apitest
