// The control surface's scripted failures, forced update, reset and recording.
#include "fixture.h"

#include <QElapsedTimer>
#include <QImage>

namespace servicetest {

TEST_F(ServiceTest, ScriptedStatusCodeAndBodies)
{
    const Reply plain = client_->get("common/hotword/info");
    ASSERT_EQ(plain.code(), 0);

    struct Case
    {
        const char* name;
        json rule;
        int status;
        std::function<void(const Reply&)> check;
    };
    const std::vector<Case> cases = {
        {"status 500", {{"status", 500}}, 500, [](const Reply&) {}},
        {"status 404", {{"status", 404}}, 404, [](const Reply&) {}},
        {"html page", {{"body", "html"}}, 200,
         [](const Reply& r) {
             EXPECT_FALSE(r.isJson());
             EXPECT_EQ(r.body.rfind("<!DOCTYPE html>", 0), 0u);
         }},
        {"html page with 502", {{"body", "html"}, {"status", 502}}, 502,
         [](const Reply& r) { EXPECT_NE(r.body.find("502"), std::string::npos); }},
        {"empty body", {{"body", "empty"}}, 200, [](const Reply& r) { EXPECT_TRUE(r.body.empty()); }},
        {"envelope code", {{"code", 1001}, {"message", "服务器维护中"}}, 200,
         [](const Reply& r) {
             EXPECT_EQ(r.code(), 1001);
             EXPECT_EQ(r.doc["message"], "服务器维护中");
         }},
        {"scrambled", {{"body", "scrambled"}}, 200,
         [&](const Reply& r) {
             ASSERT_FALSE(r.body.empty());
             EXPECT_NE(r.body[0], '{');
             EXPECT_EQ(r.body.size(), plain.body.size());
             EXPECT_EQ(json::parse(descramble(r.body)), plain.doc);
         }},
        {"huge", {{"body", "huge"}, {"huge_bytes", 4 << 20}}, 200,
         [&](const Reply& r) {
             EXPECT_GT(r.body.size(), static_cast<size_t>(4 << 20));
             ASSERT_TRUE(r.isJson());
             EXPECT_EQ(r.code(), 0);
             EXPECT_EQ(r.data(), plain.data());
         }},
        {"scrambled error code", {{"body", "scrambled"}, {"code", 7}}, 200,
         [](const Reply& r) { EXPECT_EQ(json::parse(descramble(r.body))["code"], 7); }},
    };
    for (const Case& c : cases) {
        json rule = c.rule;
        rule["path"] = "common/hotword/info";
        ASSERT_EQ(service_->control("script", rule)["ok"], true) << c.name;
        const Reply r = client_->get("common/hotword/info");
        ASSERT_TRUE(r.transferred) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        SCOPED_TRACE(c.name);
        c.check(r);
        // One rule, one reply: the next one is plain again.
        EXPECT_EQ(client_->get("common/hotword/info").body, plain.body) << c.name;
    }
}

TEST_F(ServiceTest, ScriptedDelayOutlastsAShortTimeOut)
{
    service_->control("script", {{"path", "game/room/recommend"}, {"delay_ms", 1500}, {"count", 2}});
    QElapsedTimer t;
    t.start();
    const Reply late = client_->get("game/room/recommend?page=1", "", 500);
    EXPECT_FALSE(late.transferred);
    // The client gives up at 500 ms; 1400 ms or more means it waited for the delayed reply.
    EXPECT_LT(t.elapsed(), 1400);
    // Other paths are not held up meanwhile.
    EXPECT_EQ(client_->get("common/hotword/info").code(), 0);
    t.restart();
    const Reply patient = client_->get("game/room/recommend?page=1", "", 5000);
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_EQ(patient.code(), 0);
    // Its record says when it came in and when its answer was made, after the delay.
    const json kept = service_->control("recorded", {{"path", "game/room/recommend"}})["requests"];
    ASSERT_FALSE(kept.empty());
    EXPECT_GE(kept.back().value("answered", 0LL) - kept.back().value("time", 0LL), 1500);
    t.restart();
    EXPECT_EQ(client_->get("game/room/recommend?page=1").code(), 0);
    // The rule was used up by two replies: a third delayed one would take 1500 ms.
    EXPECT_LT(t.elapsed(), 1000);
}

TEST_F(ServiceTest, ScriptCountsAndTheWildcard)
{
    service_->control("script", {{"path", "/user/rich/info"}, {"count", 3}, {"code", 9}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client_->get("user/rich/info", kDemoSid).code(), 9) << i;
    EXPECT_EQ(client_->get("user/rich/info", kDemoSid).code(), 0);

    // "*" takes the next API request of any path, but no picture.
    service_->control("script", {{"path", "*"}, {"status", 500}, {"count", 2}});
    EXPECT_EQ(client_->raw("GET", "/image/doll/1.png").status, 200);
    EXPECT_EQ(client_->get("common/hotword/info").status, 500);
    EXPECT_EQ(client_->post("game/logic/start", "id=101", kDemoSid).status, 500);
    EXPECT_EQ(client_->get("common/hotword/info").status, 200);
    // A picture path is scripted by its own name.
    service_->control("script", {{"path", "image/doll/1.png"}, {"status", 404}});
    EXPECT_EQ(client_->raw("GET", "/image/doll/1.png").status, 404);
    EXPECT_EQ(client_->raw("GET", "/image/doll/1.png").status, 200);

    // Bad rules are refused.
    EXPECT_TRUE(service_->control("script", {{"path", "x"}, {"body", "weird"}}).contains("error"));
    EXPECT_TRUE(service_->control("script", {{"path", "x"}, {"count", 0}}).contains("error"));
    EXPECT_TRUE(service_->control("script", {{"path", "x"}, {"status", 42}}).contains("error"));
    EXPECT_TRUE(service_->control("nonsense").contains("error"));
}

TEST_F(ServiceTest, UploadCanBeScripted)
{
    service_->control("script", {{"path", "other/File/upload"}, {"code", 1}});
    service_->control("script", {{"path", "other/File/upload"}, {"body", "empty"}});
    service_->control("script", {{"path", "other/File/upload"}, {"status", 500}});
    const Reply a = client_->raw("POST", "/other/File/upload", "x=1");
    EXPECT_EQ(a.doc, json({{"code", 1}, {"message", ""}, {"data", json::object()}}));
    EXPECT_TRUE(client_->raw("POST", "/other/File/upload", "x=1").body.empty());
    EXPECT_EQ(client_->raw("POST", "/other/File/upload", "x=1").status, 500);
}

TEST_F(ServiceTest, ForcedUpdateAnnouncesADownloadableInstaller)
{
    const json v = service_->control("update", {{"force", 2}, {"versionCode", 17121999}, {"version", "1.0.9"}});
    ASSERT_FALSE(v.contains("error"));
    const Reply r = client_->get("common/version/info/7/17121915");
    ASSERT_EQ(r.code(), 0);
    const json& d = r.data();
    EXPECT_EQ(d["force"], 2);
    EXPECT_EQ(d["versionCode"], 17121999);
    EXPECT_EQ(d["version"], "1.0.9");
    EXPECT_FALSE(d["tips"].get<std::string>().empty());
    const std::string url = d["openUrl"].get<std::string>();
    const std::string base = service_->baseUrl().toStdString();
    ASSERT_EQ(url.rfind(base, 0), 0u) << url;
    EXPECT_NE(url.find("morvik32_17121999.exe"), std::string::npos);
    // The client adds "?<seconds>" to bust caches.
    const Reply installer = client_->raw("GET", "/" + url.substr(base.size()) + "?1700000000");
    ASSERT_EQ(installer.status, 200);
    EXPECT_EQ(md5Hex(installer.body), d["md5"].get<std::string>());
    EXPECT_EQ(std::to_string(installer.body.size()), d["size"].get<std::string>());

    // A wrong digest can be announced on purpose.
    service_->control("update", {{"md5", "00000000000000000000000000000000"}});
    EXPECT_EQ(client_->get("common/version/info/7/17121915").data()["md5"], "00000000000000000000000000000000");

    service_->control("reset");
    EXPECT_EQ(client_->get("common/version/info/7/17121915").data()["force"], 0);
    EXPECT_EQ(client_->raw("GET", "/download/morvik32_17121999.exe").status, 404);
}

TEST_F(ServiceTest, ResetRestoresTheDemoState)
{
    const int coin = client_->get("user/rich/info", kDemoSid).data()["coin"].get<int>();
    service_->control("user", {{"uid", kDemoUid}, {"coin", 3}});
    service_->control("rooms", {{"add", 5}});
    service_->control("script", {{"path", "*"}, {"status", 500}, {"count", 100}});
    service_->control("reset");
    EXPECT_EQ(client_->get("user/rich/info", kDemoSid).data()["coin"], coin);
    EXPECT_EQ(client_->get("game/room/recommend?page=1").data()["list"].size(), 12u);
}

// Doll pictures of any size, a GIF on a big canvas, an icon holding a big
// PNG; each room with a picture address of its own; reset brings the normal
// ones back.
TEST_F(ServiceTest, DollPicturesServedInPlaceOfTheNormalOnes)
{
    auto word = [](const std::string& b, size_t at) {
        return int(static_cast<unsigned char>(b[at])) | (int(static_cast<unsigned char>(b[at + 1])) << 8);
    };
    auto picture = [](const std::string& b) {
        return QImage::fromData(reinterpret_cast<const uchar*>(b.data()), int(b.size()), "PNG");
    };
    const std::string normalIcon = client_->raw("GET", "/image/doll/1_icon.png").body;
    ASSERT_EQ(picture(client_->raw("GET", "/image/doll/1.png").body).size(), QSize(300, 300));

    const json big = service_->control("pictures", {{"side", 2048}, {"per_room", true}});
    EXPECT_EQ(big, json({{"side", 2048}, {"form", "png"}, {"per_room", true}}));
    for (const char* path : {"/image/doll/1.png", "/image/doll/12.png?room=112"})
        EXPECT_EQ(picture(client_->raw("GET", path).body).size(), QSize(2048, 2048)) << path;
    EXPECT_EQ(client_->raw("GET", "/image/doll/1_icon.png").body, normalIcon);
    const json rooms = client_->get("game/room/recommend?page=1").data()["list"];
    ASSERT_EQ(rooms.size(), 12u);
    for (const json& room : rooms)
        EXPECT_EQ(room["wawa"]["pic"], "i:doll/" + std::to_string(room["wawa"]["id"].get<int>()) + ".png?room="
                                           + std::to_string(room["id"].get<int>()));

    service_->control("pictures", {{"side", 4096}, {"form", "gif_canvas"}});
    const std::string gif = client_->raw("GET", "/image/doll/3.png").body;
    ASSERT_GE(gif.size(), 30u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(word(gif, 6), 4096);
    EXPECT_EQ(word(gif, 8), 4096);
    EXPECT_EQ(gif[19], ',');
    EXPECT_EQ(word(gif, 24), 1); // the frame: 1 x 1
    EXPECT_EQ(word(gif, 26), 1);
    EXPECT_EQ(client_->get("game/room/recommend?page=1").data()["list"][0]["wawa"]["pic"], "i:doll/1.png");

    service_->control("pictures", {{"side", 3000}, {"form", "icon"}});
    const std::string ico = client_->raw("GET", "/image/doll/3.png").body;
    ASSERT_GT(ico.size(), 22u);
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(ico[6], 16);
    EXPECT_EQ(ico[7], 16);
    EXPECT_EQ(picture(ico.substr(22)).size(), QSize(3000, 3000));

    for (const json& wrong : {json{{"side", 4097}}, json{{"side", 15}}, json{{"form", "webp"}}})
        EXPECT_TRUE(service_->control("pictures", wrong).contains("error")) << wrong.dump();

    service_->control("reset");
    EXPECT_EQ(picture(client_->raw("GET", "/image/doll/3.png").body).size(), QSize(300, 300));
    EXPECT_EQ(client_->get("game/room/recommend?page=1").data()["list"][0]["wawa"]["pic"], "i:doll/1.png");
}

TEST_F(ServiceTest, RecordingKeepsPathQueryAndBody)
{
    client_->post("game/logic/start", "id=110", kDemoSid);
    client_->raw("GET", "//common/user/info/20001?" + client_->commonQuery(""));
    const json rec = service_->control("recorded", {{"path", "game/logic/start"}});
    ASSERT_EQ(rec["requests"].size(), 1u);
    const json& r = rec["requests"][0];
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["body"], "id=110");
    EXPECT_EQ(r["status"], 200);
    // The query is kept as sent, so its key order can be checked.
    EXPECT_EQ(r["query"], client_->commonQuery(kDemoSid));
    const json all = service_->control("recorded")["requests"];
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["path"], "common/user/info/20001");
}

} // namespace servicetest
