// The main window against a service that sends too much: room pages that
// never end or ignore the page number, prizes with thousands of pictures and
// rooms with thousands of play records. The window asks for a bounded number
// of pages and pictures and says so in the log.
#include "wait_for.h"
#include "foundation/service_config.h"
#include "local_http_server.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "temp_env.h"
#include "windows/CaptureDataModel.h"
#include "windows/CatcherDataModel.h"
#include "windows/ToyInformationDataModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>

namespace {

using json = nlohmann::json;

// Warnings come from other threads too (the sound system's, on a machine
// without one, while the window plays its room music): the list is shared.
std::mutex g_warningsMutex;
// Filled by collect while it is the installed handler; a test clears it first and reads it only
// through warnings().
QStringList g_collected;
// Keeps warnings and drops every other message type without passing it on, so while installed,
// debug and info output of the window goes nowhere.
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtWarningMsg)
        return;
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    g_collected << text;
}
// Returns a copy, so callers can filter the list after the lock is released while other threads
// may still append.
QStringList warnings()
{
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    return g_collected;
}
void clearWarnings()
{
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    g_collected.clear();
}

// One room of the recommend list whose id, prize name and picture address all follow the id;
// room(21) carries "i:room/21.png", so rooms with different ids never share a picture address.
json room(int id)
{
    return {{"id", id}, {"state", 2}, {"streamMaster", "x&ezviz=123456789&ezviz_channel=1"},
            {"streamSlave", "x&ezviz=987654321&ezviz_channel=1"},
            {"wawa", {{"id", 1}, {"name", "娃娃" + std::to_string(id)}, {"coin", 10}, {"pic", "i:room/" + std::to_string(id) + ".png"}}},
            {"user", {{"uid", 0}, {"nickname", ""}, {"portrait", ""}}}};
}

// Wraps data in the success envelope with code 0, the shape every handler here answers with.
std::string envelope(const json& data)
{
    return json{{"code", 0}, {"message", "ok"}, {"data", data}}.dump();
}

class HostileService : public ::testing::Test
{
protected:
    // Repeat answers rooms 1 to 20 for any page; Endless answers 20 new rooms per page, never an
    // empty one.
    enum class Pages { Repeat, Endless };

    void SetUp() override
    {
        morvik_init_resources();
        auto& s = server.server();
        s.Get("/game/room/recommend", [this](const httplib::Request& req, httplib::Response& res) {
            // A missing or non-numeric page parameter makes atoi return 0, which is taken as page
            // 1.
            const int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
            json list = json::array();
            // With Endless, page 3 gives first = 41, so rooms 41 to 60; with Repeat, every page
            // starts at room 1.
            const int first = pages == Pages::Repeat ? 1 : (page - 1) * 20 + 1;
            for (int i = 0; i < 20; ++i)
                list.push_back(room(first + i));
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The handler runs on the server's thread while the test reads through asked(),
                // hence the shared mutex.
                pagesAsked.push_back(page);
            }
            res.set_content(envelope({{"list", list}}), "application/json");
        });
        s.Get(R"(/common/wawa/info/\d+)", [](const httplib::Request&, httplib::Response& res) {
            std::string pics;
            // One string of 5000 comma-joined picture addresses, far above the window's per-list
            // bound.
            for (int i = 0; i < 5000; ++i)
                pics += (i ? "," : "") + std::string("i:detail/") + std::to_string(i) + ".png";
            res.set_content(envelope({{"id", 1}, {"name", "熊"}, {"detailPics", pics}}), "application/json");
        });
        s.Get(R"(/common/room/wawa/\d+/1)", [](const httplib::Request&, httplib::Response& res) {
            json list = json::array();
            // 5000 play records, each with its own portrait address, so each portrait fetch is a
            // distinct path.
            for (int i = 0; i < 5000; ++i)
                list.push_back({{"orderId", "o" + std::to_string(i)}, {"dateline", "2026-01-01 10:00:00"}, {"wawaId", 1},
                                {"user", {{"uid", 100 + i}, {"nickname", "p"}, {"portrait", "a:p/" + std::to_string(i) + ".png"}}},
                                {"video", {{"machineStream", "s"}, {"duration", 20}}}});
            res.set_content(envelope({{"list", list}}), "application/json");
        });
        s.Get(R"(/(image|avatar)/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Only the request path is recorded; the 404 means no picture is ever decoded, so
                // the tests count asks, not pictures shown.
                pictures.push_back(req.path);
            }
            res.status = 404;
        });
        ASSERT_TRUE(server.start());
        const QString base = QString::fromStdString(server.base_url());
        const QString ini = env.root() + "/service.ini";
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("api/base", base);
        settings.setValue("hosts/avatar", base + "avatar/");
        settings.setValue("hosts/image", base + "image/");
        // The file must be written out before the variable points at it and reload() reads it.
        settings.sync();
        env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
    }

    std::vector<int> asked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pagesAsked;
    }
    int picturesUnder(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // rfind with position 0 only matches at the start, so this counts paths that begin with
        // prefix.
        return int(std::count_if(pictures.begin(), pictures.end(),
                                 [&](const std::string& p) { return p.rfind(prefix, 0) == 0; }));
    }

    testsupport::TempEnv env;
    testsupport::LocalHttpServer server;
    std::mutex mutex;
    Pages pages = Pages::Repeat;
    std::vector<int> pagesAsked;
    std::vector<std::string> pictures;
};

TEST_F(HostileService, PagesEndWhenTheServiceIgnoresThePageNumber)
{
    pages = Pages::Repeat;
    clearWarnings();
    // Installed before the window exists so warnings from its first page requests are collected;
    // the old handler is put back before any assertion can return early.
    QtMessageHandler old = qInstallMessageHandler(collect);
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    w->roomRefreshTimer()->stop(); // refreshes are driven here
    const bool second = waitFor([&] { return asked().size() >= 2; });
    // The extra wait gives a third page time to be asked for, so its absence means something.
    QTest::qWait(500);
    qInstallMessageHandler(old);
    ASSERT_TRUE(second);
    // Page 2 brought only rooms of page 1: no page 3.
    EXPECT_EQ(asked(), (std::vector<int>{1, 2}));
    // Both pages carry rooms 1 to 20, so the list holds 20 rooms, not 40.
    EXPECT_EQ(w->catcherModel()->count(), 20);
    const QStringList seen = warnings();
    EXPECT_FALSE(seen.filter("brought no new room").isEmpty()) << seen.join('\n').toStdString();
    delete w;
}

TEST_F(HostileService, PagesEndAtTheBoundWhenTheyNeverEnd)
{
    pages = Pages::Endless;
    clearWarnings();
    QtMessageHandler old = qInstallMessageHandler(collect);
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    w->roomRefreshTimer()->stop(); // refreshes are driven here
    // Endless pages never end on their own, so only the window's bound stops the walk.
    const bool all = waitFor([&] { return int(asked().size()) >= ULKMainDialog::kMaxRoomPages; }, 30000);
    QTest::qWait(500);
    qInstallMessageHandler(old);
    ASSERT_TRUE(all);
    const std::vector<int> got = asked();
    EXPECT_EQ(int(got.size()), ULKMainDialog::kMaxRoomPages);
    EXPECT_EQ(got.back(), ULKMainDialog::kMaxRoomPages);
    // Each page brings 20 distinct rooms, so every page up to the bound adds to the list.
    EXPECT_EQ(w->catcherModel()->count(), 20 * ULKMainDialog::kMaxRoomPages);
    const QStringList seen = warnings();
    EXPECT_FALSE(seen.filter("stopped after").isEmpty()) << seen.join('\n').toStdString();

    // The next refresh walks again from page 1, within the same bound.
    w->refreshRoomsTick();
    // The second walk is counted on top of the first: exactly twice the bound means it restarted
    // at page 1 and stopped at the same bound.
    ASSERT_TRUE(waitFor([&] { return int(asked().size()) >= 2 * ULKMainDialog::kMaxRoomPages; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(int(asked().size()), 2 * ULKMainDialog::kMaxRoomPages);
    delete w;
}

TEST_F(HostileService, APrizeAndARoomWithThousandsOfPicturesFetchABoundedNumber)
{
    pages = Pages::Repeat;
    clearWarnings();
    QtMessageHandler old = qInstallMessageHandler(collect);
    auto* w = new ULKMainDialog;
    w->initSubAreas();
    w->roomRefreshTimer()->stop(); // refreshes are driven here
    const int bound = ULKMainDialog::kMaxPicturesPerList;
    const bool filled = waitFor([&] {
        // The prize model holds one facts row plus one row per picture, hence 1 + bound.
        return w->toyInformationModel()->rowCount() >= 1 + bound && w->recordModel()->rowCount() >= bound;
    });
    const bool fetched = waitFor([&] {
        // Prize pictures and record portraits are told apart by path prefix, matching the image
        // and avatar hosts set in SetUp.
        return picturesUnder("/image/detail/") >= bound && picturesUnder("/avatar/p/") >= bound;
    });
    // Gives fetches beyond the bound time to arrive, so the exact counts below would catch them.
    QTest::qWait(800);
    qInstallMessageHandler(old);
    ASSERT_TRUE(filled);
    ASSERT_TRUE(fetched);
    // One facts row and at most `bound` picture rows; `bound` records.
    EXPECT_EQ(w->toyInformationModel()->rowCount(), 1 + bound);
    EXPECT_EQ(w->recordModel()->rowCount(), bound);
    EXPECT_EQ(picturesUnder("/image/detail/"), bound);
    EXPECT_EQ(picturesUnder("/avatar/p/"), bound);
    const QStringList seen = warnings();
    EXPECT_FALSE(seen.filter("detail pictures").isEmpty());
    EXPECT_FALSE(seen.filter("play records").isEmpty());
    delete w;
}

} // namespace
