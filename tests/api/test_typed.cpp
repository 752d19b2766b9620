// Typed requests against the stand-in service: every path of the table, the
// common query as the service sees it, and bad replies of every kind.
#include "api/paths.h"
#include "api/request.h"
#include "service_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;
namespace api = web::korrin::api;
namespace detail = web::korrin::api::qt::detail;
namespace model = web::korrin::model;

namespace apitest {
namespace {

// Waits for a worker-family reply; remembers whether it came on a worker.
template <class T>
struct WorkerBox
{
    // Guards reply and on_gui, which the callback writes on whichever thread delivers the reply
    // while done() reads them from the test thread that pumps events.
    std::mutex mutex;
    std::optional<detail::reply<T>> reply;
    // Starts true, so if no reply ever arrives the caller sees "on the GUI thread" and a
    // worker-thread expectation fails instead of passing by default.
    bool on_gui = true;

    // The lambda keeps its own shared_ptr to the box, so the box stays alive if the reply lands
    // after the waiting helper has already given up and returned.
    detail::worker_callback<T> callback(const std::shared_ptr<WorkerBox>& self)
    {
        return [self](const detail::reply<T>& r) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->reply = r;
            // The application object's thread is the GUI thread, so false here shows the worker
            // family delivered its reply off that thread.
            self->on_gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    bool done()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reply.has_value();
    }
};

// Issues a worker-family GET and pumps events for up to 10 seconds until the callback has filled
// the box; on time-out the EXPECT fails and a default-constructed reply is returned, so callers
// can still read its fields.
template <class T>
detail::reply<T> worker_get(const std::string& path, const std::string& query = "", bool* on_gui = nullptr)
{
    auto box = std::make_shared<WorkerBox<T>>();
    // The 10000ms is the request's own time-out; the pump limit on the next line waits the same 10
    // seconds.
    detail::get<T>(api::base() + path, query, box->callback(box), 10000ms);
    EXPECT_TRUE(pump_until([&] { return box->done(); }, 10000)) << path;
    if (on_gui)
        *on_gui = box->on_gui;
    return box->reply.value_or(detail::reply<T>());
}

// Manager-family counterpart: its callback gets a request id, the reply and a context pointer,
// passed here as nullptr. The timeout argument only bounds the request; the pump below still waits
// up to 10 seconds.
template <class T>
detail::reply<T> manager_get(const std::string& path, const std::string& query = "",
                             std::chrono::milliseconds timeout = 10000ms)
{
    std::optional<detail::reply<T>> out;
    detail::manager_get<T>(api::base() + path, query,
                           [&](unsigned long long, const detail::reply<T>& r, void*) { out = r; }, nullptr, timeout);
    EXPECT_TRUE(pump_until([&] { return out.has_value(); }, 10000)) << path;
    return out.value_or(detail::reply<T>());
}

// Adds nothing to ServiceTest; it exists to give these tests their own suite name.
class Typed : public ServiceTest {};

} // namespace

TEST_F(Typed, RoomListThroughBothFamilies)
{
    // Starts true so the EXPECT_FALSE below passes only if the callback really ran and did so on a
    // worker.
    bool on_gui = true;
    const auto w = worker_get<model::list<model::room>>(api::path::kRoomRecommend, api::path::page_query(1), &on_gui);
    EXPECT_FALSE(on_gui);
    ASSERT_TRUE(w.first) << w.second.code;
    ASSERT_EQ(w.second.data.items().size(), 12u); // the demo's twelve machines
    EXPECT_EQ(w.second.data.items()[0].id, 101);
    EXPECT_TRUE(w.second.data.items()[0].get_wawa().is_valid());
    EXPECT_NE(w.second.data.items()[0].streamMaster.find("ezviz="), std::string::npos);

    std::optional<detail::reply<model::list<model::room>>> m;
    // Starts false, the opposite of on_gui above, so EXPECT_TRUE needs an actual delivery on the
    // GUI thread.
    bool gui = false;
    // Only its address matters: the callback must hand back the same pointer as its third
    // argument.
    int ctx = 0;
    void* got_ctx = nullptr;
    // The returned id is needed only for cancelling and goes unused here.
    const auto id = detail::manager_get<model::list<model::room>>(
        api::base() + api::path::kRoomRecommend, api::path::page_query(1),
        [&](unsigned long long, const auto& r, void* c) {
            m = r;
            got_ctx = c;
            gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        &ctx, 10000ms);
    (void)id;
    ASSERT_TRUE(pump_until([&] { return m.has_value(); }));
    EXPECT_TRUE(gui);
    EXPECT_EQ(got_ctx, &ctx);
    EXPECT_TRUE(m->first);
    // Both families parse the same reply, so they must agree on the number of rooms.
    EXPECT_EQ(m->second.data.items().size(), w.second.data.items().size());
}

TEST_F(Typed, TheServiceSeesTheCommonQueryAndAcceptsTheSign)
{
    // The caller's query "page=2" must appear at the very end of what the service receives, after
    // the common fields.
    ASSERT_TRUE(manager_get<model::list<model::room>>(api::path::kRoomRecommend, "page=2").first);
    const auto recs = recorded(api::path::kRoomRecommend);
    ASSERT_EQ(recs.size(), 1u);
    const std::string q = recs[0]["query"];
    // rfind(x, 0) == 0 is a starts-with test: the common query opens with toid, an empty token,
    // the session id and the client version, in that order.
    EXPECT_EQ(q.rfind(std::string("toid=0&token=&sid=") + kDemoSid + "&cv=dorod_1.0.0-17121915&dev=", 0), 0u) << q;
    EXPECT_NE(q.find("&sign=" + api::sign() + "&conn=ethernet&osversion="), std::string::npos) << q;
    // Comparing only the tail of q keeps the check independent of the device fields in between;
    // the caller's part follows cid and debug.
    EXPECT_EQ(q.substr(q.size() - std::string("&cid=1&debug=1&page=2").size()), "&cid=1&debug=1&page=2") << q;
    // A recorded status of 200 means the service accepted the sign checked on the line before.
    EXPECT_EQ(recs[0]["status"], 200);
}

TEST_F(Typed, EveryPathOfTheTable)
{
    // Hot words.
    const auto words = worker_get<model::list<model::json::str>>(api::path::kHotWords);
    EXPECT_TRUE(words.first);
    EXPECT_FALSE(words.second.data.items().empty());

    // Banners: the misspelt path and the fallback both answer the list.
    const auto b1 = worker_get<model::list<model::banner>>(api::path::kBanner);
    ASSERT_TRUE(b1.first);
    EXPECT_FALSE(b1.second.data.items().empty());
    const auto b2 = worker_get<model::list<model::banner>>(api::path::kBannerFallback);
    ASSERT_TRUE(b2.first);
    ASSERT_FALSE(b2.second.data.items().empty());
    EXPECT_TRUE(b2.second.data.items()[0].is_valid());

    // Viewers and a user card (the card's record never passes its check).
    const auto viewers = worker_get<model::spec_arr>(api::path::online_list(101, 1));
    EXPECT_TRUE(viewers.first);
    // Only non-negative is required, since a room may have no viewers.
    EXPECT_GE(viewers.second.data.total, 0);
    const auto card = worker_get<model::user_info>(api::path::public_user(20001));
    // The reply parses and carries the uid, yet the flag is false while the code is 0. The failure
    // therefore comes from the record's own check, not from the transport or from a service code.
    EXPECT_FALSE(card.first);
    EXPECT_EQ(card.second.code, 0);
    EXPECT_EQ(card.second.data.uid, 20001);

    // The signed-in user, with its portrait on the avatar host.
    const auto me = worker_get<model::user>(api::path::kUserInfo);
    ASSERT_TRUE(me.first) << me.second.code;
    EXPECT_EQ(me.second.data.uid, kDemoUid);
    // rfind at position 0 again tests a prefix: the portrait URL must begin with the service root
    // followed by "avatar/".
    EXPECT_EQ(me.second.data.portrait.rfind(root_ + "avatar/", 0), 0u) << me.second.data.portrait;
    // Must be positive because the rich endpoint's coin count is compared against it further down.
    EXPECT_GT(me.second.data.rich.coin, 0);

    // IM credentials (worker-family POST with an empty body).
    auto box = std::make_shared<WorkerBox<model::niminfo>>();
    // worker_get only does GET, so the POST uses a WorkerBox directly, with an empty body.
    detail::post<model::niminfo>(api::base() + api::path::kImToken, "", box->callback(box), 10000ms);
    ASSERT_TRUE(pump_until([&] { return box->done(); }));
    EXPECT_TRUE(box->reply->first);
    EXPECT_FALSE(box->reply->second.data.acctoken.empty());

    EXPECT_TRUE(manager_get<model::presignin>(api::path::kSignIn).first);
    std::optional<detail::reply<model::rich>> rich;
    // manager_get_url takes the full URL with no separate query argument, and gets a longer
    // 15-second request time-out.
    detail::manager_get_url<model::rich>(api::base() + api::path::kRich,
                                         [&](unsigned long long, const auto& r, void*) { rich = r; }, nullptr, 15000ms);
    ASSERT_TRUE(pump_until([&] { return rich.has_value(); }));
    EXPECT_TRUE(rich->first);
    // Two endpoints report the same coin balance for the same user.
    EXPECT_EQ(rich->second.data.coin, me.second.data.rich.coin);

    const auto info = manager_get<model::room_info>(api::path::room_info(103));
    EXPECT_TRUE(info.first);
    EXPECT_GE(info.second.data.get_user().uid, 1);
    const auto gift = manager_get<model::downloadgift>(api::path::setting_pc(kDemoSid));
    EXPECT_TRUE(gift.first);
    EXPECT_TRUE(gift.second.data.appDownloadAward);

    const auto doll = worker_get<model::wawa>(api::path::wawa_info(1));
    EXPECT_TRUE(doll.first);
    EXPECT_EQ(doll.second.data.id, 1);
    EXPECT_NE(doll.second.data.detailPics.find("i:"), std::string::npos);
    EXPECT_TRUE(worker_get<model::list<model::room_record>>(api::path::room_wawa(101)).first);
    const auto version = worker_get<model::updateMsg>(api::path::version_info());
    EXPECT_TRUE(version.first);
    EXPECT_EQ(version.second.data.force, 0);

    // Without a session the service answers with its own code.
    util::session::instance().set_sid("");
    // Runs last because clearing the session id above would break every earlier request in this
    // test.
    const auto guest = worker_get<model::user>(api::path::kUserInfo);
    EXPECT_FALSE(guest.first);
    // With no session, the service's own code 2 and its message come back unchanged, with the flag
    // false.
    EXPECT_EQ(guest.second.code, 2);
    EXPECT_FALSE(guest.second.message.empty());
}

TEST_F(Typed, BadRepliesEndInTheFailureValue)
{
    // flag and code are the expected reply flag and code; timeout bounds the request so that the
    // slow case can run out.
    struct Case
    {
        const char* name;
        nlohmann::json rule;
        bool flag;
        int code;
        std::chrono::milliseconds timeout;
    };
    // INT_MIN marks failures the client produces itself, which also carry failure_message().
    // Scrambled and huge bodies (4 << 20 = 4194304 bytes) are still expected to yield the full
    // list with code 0. The slow case delays 1500 ms against a 300 ms time-out.
    const std::vector<Case> cases = {
        {"status 500", {{"status", 500}}, false, INT_MIN, 10000ms},
        {"status 404", {{"status", 404}}, false, INT_MIN, 10000ms},
        {"html page with 200", {{"body", "html"}, {"status", 200}}, false, INT_MIN, 10000ms},
        {"empty 200", {{"body", "empty"}}, false, INT_MIN, 10000ms},
        {"scrambled", {{"body", "scrambled"}}, true, 0, 10000ms},
        {"huge", {{"body", "huge"}, {"huge_bytes", 4 << 20}}, true, 0, 10000ms},
        {"service code", {{"code", 7}, {"message", "维护中"}}, false, 7, 10000ms},
        {"slower than the time-out", {{"delay_ms", 1500}}, false, INT_MIN, 300ms},
    };
    // An unscripted baseline: the cases that succeed must return exactly this many rooms.
    const size_t rooms = manager_get<model::list<model::room>>(api::path::kRoomRecommend, "page=1").second.data.items().size();
    ASSERT_GT(rooms, 0u);
    for (const Case& c : cases) {
        // Copied because the cases are const and the rule needs the path added.
        nlohmann::json rule = c.rule;
        rule["path"] = api::path::kRoomRecommend;
        script(rule);
        const auto r = manager_get<model::list<model::room>>(api::path::kRoomRecommend, "page=1", c.timeout);
        EXPECT_EQ(r.first, c.flag) << c.name;
        EXPECT_EQ(r.second.code, c.code) << c.name;
        if (c.code == INT_MIN) {
            EXPECT_EQ(r.second.message, model::failure_message()) << c.name;
        }
        // Every failure carries an empty list, never a partial one.
        EXPECT_EQ(r.second.data.items().size(), c.flag ? rooms : 0u) << c.name;
    }
    // The steering replies were what an HTML page used to pass as.
    script({{"path", "*"}, {"body", "html"}});
    // Even a request expecting model::empty must report failure on an HTML body.
    EXPECT_FALSE(manager_get<model::empty>(api::path::kSignIn).first);
}

TEST_F(Typed, CancelledManagerRequestsNeverCallBack)
{
    // The 200 ms delay leaves time to cancel before the service answers.
    script({{"path", api::path::kHotWords}, {"delay_ms", 200}});
    bool called = false;
    const auto id = detail::manager_get<model::list<model::json::str>>(
        api::base() + api::path::kHotWords, "", [&](unsigned long long, const auto&, void*) { called = true; }, nullptr,
        10000ms);
    // Cancelled at once, before any pumping, so no reply can have been delivered yet.
    web::http::qt::cancel(id);
    // 700 ms is well past the 200 ms delay, so a callback that was not suppressed would have run
    // by now.
    pump_for(700);
    EXPECT_FALSE(called);
    // Sent, or dropped while it still waited for a worker.
    EXPECT_LE(recorded(api::path::kHotWords).size(), 1u);
}

TEST_F(Typed, OnGuiDropsRepliesForDestroyedReceivers)
{
    // Two receivers: replies for alive must arrive, while gone is destroyed before its delayed
    // reply comes back.
    auto alive = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    bool alive_called = false, alive_on_gui = false, gone_called = false;
    detail::get<model::list<model::json::str>>(
        api::base() + api::path::kHotWords, "",
        detail::on_gui<model::list<model::json::str>>(alive.get(), [&](const auto& r) {
            alive_called = r.first;
            alive_on_gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        }),
        10000ms);
    // Scripted after the first request has been issued and meant for the second, whose reply is
    // then held back 200 ms.
    script({{"path", api::path::kHotWords}, {"delay_ms", 200}});
    detail::get<model::list<model::json::str>>(
        api::base() + api::path::kHotWords, "",
        detail::on_gui<model::list<model::json::str>>(gone.get(), [&](const auto&) { gone_called = true; }), 10000ms);
    // Destroyed while its reply is still delayed, so on_gui must drop the reply rather than call
    // into a dead receiver.
    gone.reset();
    ASSERT_TRUE(pump_until([&] { return alive_called; }));
    EXPECT_TRUE(alive_on_gui);
    // 600 ms outlasts the 200 ms delay, so a dropped reply would have shown by now.
    pump_for(600);
    EXPECT_FALSE(gone_called);
}

TEST_F(Typed, LogLinesCarryNoSecrets)
{
    // The message handler must be a capture-less lambda to convert to QtMessageHandler, so it
    // reaches the vector only through this static pointer.
    static std::vector<QString>* lines = nullptr;
    std::vector<QString> captured;
    lines = &captured;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (lines)
            lines->push_back(m);
    });
    worker_get<model::user>(api::path::kUserInfo);
    // The previous handler is restored before the pointer is cleared, so no later message is
    // pushed into the vector after it goes out of scope.
    qInstallMessageHandler(previous);
    lines = nullptr;

    bool saw_url = false;
    for (const QString& line : captured) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(kDemoSid))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromStdString(api::sign()))) << line.toStdString();
        // No "sign=" may appear at all, which also keeps out any differently encoded sign.
        EXPECT_FALSE(line.contains("sign=")) << line.toStdString();
        // At least one line must name the request URL, so the checks above cannot pass merely
        // because nothing was logged.
        saw_url = saw_url || line.contains(QString::fromStdString(root_ + api::path::kUserInfo));
    }
    EXPECT_TRUE(saw_url);
}

TEST_F(Typed, RepliesPastTheConfiguredCapFail)
{
    // A 64 KiB cap in service.ini; the service pads the room list past it.
    apitest::write_service_ini({{"api/base", root_}, {"transfer/max_api_body", "65536"}});
    // 70000 bytes exceeds the 65536-byte cap written just above.
    script({{"path", api::path::kRoomRecommend}, {"body", "huge"}, {"huge_bytes", 70000}});
    const auto refused = manager_get<model::list<model::room>>(api::path::kRoomRecommend, "page=1");
    EXPECT_FALSE(refused.first);
    // A reply refused for its size is a client-made failure, hence INT_MIN.
    EXPECT_EQ(refused.second.code, INT_MIN);
    const auto worker = worker_get<model::list<model::room>>(api::path::kRoomRecommend, "page=1");
    EXPECT_TRUE(worker.first); // the next reply is the plain list again
    script({{"path", api::path::kRoomRecommend}, {"body", "huge"}, {"huge_bytes", 70000}});
    // The worker family honours the same cap as the manager family.
    EXPECT_FALSE(worker_get<model::list<model::room>>(api::path::kRoomRecommend, "page=1").first);
    // The default cap takes the same reply.
    point_service_at(root_);
    // The settings now carry no cap entry; the test expects the default cap to admit 70000 bytes.
    script({{"path", api::path::kRoomRecommend}, {"body", "huge"}, {"huge_bytes", 70000}});
    EXPECT_TRUE(manager_get<model::list<model::room>>(api::path::kRoomRecommend, "page=1").first);
}

} // namespace apitest
