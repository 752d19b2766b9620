// Sign check, envelopes and the records of the main paths.
#include "fixture.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>

#include <httplib.h>

#include <regex>
#include <set>

namespace servicetest {

// The suite's shared service pointer, which SetUpTestSuite in fixture.h fills.
testsupport::StandinService* ServiceTest::service_ = nullptr;

namespace {

QImage decode(const std::string& bytes)
{
    QImage img;
    // A body that is not a readable picture leaves the image null, which the tests treat as
    // failure.
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return img;
}

// Drops one key from a query text ("a=1&b=2").
std::string withoutKey(const std::string& query, const std::string& key)
{
    std::string out;
    size_t start = 0;
    // Splits at each '&'. After the last pair, start moves past the size and the loop ends. An
    // empty query runs once with an empty pair and adds nothing.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        // Matching key plus '=' drops only that exact key, not one that merely starts with the
        // same letters; dropping "sign" from "a=1&sign=f&b=2" gives "a=1&b=2".
        if (pair.compare(0, key.size() + 1, key + "=") != 0)
            out += (out.empty() ? "" : "&") + pair;
        start = end + 1;
    }
    return out;
}

} // namespace

TEST_F(ServiceTest, SignCheckAcceptsGoodAndRefusesBadOrMissingQuery)
{
    // The good query first shows that the path answers code 0, so the refusals below come from the
    // query alone.
    const std::string good = client_->commonQuery(kDemoSid);
    Reply r = client_->raw("GET", "/common/hotword/info?" + good);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.code(), 0);

    struct Case { std::string name; std::string query; };
    // Each forged sign keeps the hex form the regex matches but is wrong in one way: it is for
    // another device, in upper case, or made without the salt.
    std::vector<Case> cases = {
        {"no query", ""},
        {"sign of another device", std::regex_replace(good, std::regex("sign=[0-9a-f]+"), "sign=" + md5Hex("other" + client_->salt))},
        {"upper-case sign", std::regex_replace(good, std::regex("sign=[0-9a-f]+"), "sign=" + QByteArray::fromStdString(md5Hex(client_->dev + client_->salt)).toUpper().toStdString())},
        {"sign without salt", std::regex_replace(good, std::regex("sign=[0-9a-f]+"), "sign=" + md5Hex(client_->dev))},
    };
    // Adds one case per common key, in the order commonQuery writes them, with just that key
    // dropped.
    for (const char* key : {"toid", "token", "sid", "cv", "dev", "sign", "conn", "osversion", "cid", "debug"})
        cases.push_back({std::string("without ") + key, withoutKey(good, key)});
    for (const Case& c : cases) {
        r = client_->raw("GET", "/common/hotword/info?" + c.query);
        // A refusal is HTTP 403 but still carries a JSON envelope with a nonzero code.
        EXPECT_EQ(r.status, 403) << c.name;
        ASSERT_TRUE(r.isJson()) << c.name;
        EXPECT_NE(r.code(), 0) << c.name;
    }
    // The same check guards a game request.
    r = client_->raw("POST", "/game/logic/start?" + withoutKey(good, "sign"), "id=101");
    // A game POST without sign gets the same 403, so the check is not limited to GET paths.
    EXPECT_EQ(r.status, 403);
}

TEST_F(ServiceTest, SaltOptionChangesTheSignature)
{
    // A second service with its own salt lives only for this test and is deleted at the end of
    // scope, so the suite's service is untouched.
    testsupport::StandinService other(testsupport::StandinService::defaultBinary(),
                                      {QStringLiteral("--salt"), QStringLiteral("pepper")});
    ASSERT_TRUE(other.isRunning());
    Client peppered(other.port(), "pepper");
    // Signs with the default salt, which the peppered service must refuse.
    Client salted(other.port());
    EXPECT_EQ(peppered.get("common/hotword/info").code(), 0);
    EXPECT_EQ(salted.get("common/hotword/info").status, 403);
}

TEST_F(ServiceTest, PathsWithoutCommonQueryAnswerRawJson)
{
    // There is no common query here, yet the service still answers 200 with a JSON envelope.
    Reply r = client_->raw("POST", "/grant/ys/token?debug=1");
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.isJson());
    const json data = r.doc["data"];
    ASSERT_TRUE(data["accessToken"].is_string());
    EXPECT_FALSE(data["accessToken"].get<std::string>().empty());
    ASSERT_TRUE(data["expireTime"].is_number_integer());
    // expireTime is compared with the current time in milliseconds since the epoch, so it must lie
    // in the future.
    EXPECT_GT(data["expireTime"].get<long long>(), QDateTime::currentMSecsSinceEpoch());

    const std::string secs = std::to_string(QDateTime::currentSecsSinceEpoch());
    // After sid and debug comes a bare key, the current seconds since the epoch, with no value.
    r = client_->raw("GET", std::string("/task/mission/lists?sid=") + kDemoSid + "&debug=1&" + secs);
    ASSERT_TRUE(r.isJson());
    const json& groups = r.doc["data"]["list"];
    ASSERT_TRUE(groups.is_array());
    ASSERT_FALSE(groups.empty());
    int collectable = 0;
    for (const json& g : groups)
        for (const json& t : g.at("tasks")) {
            EXPECT_TRUE(t.at("name").is_string());
            // Counts tasks whose status is 1; the list must hold at least one.
            collectable += t.at("status").get<int>() == 1;
        }
    EXPECT_GT(collectable, 0);

    // An unknown sid on this path must give a nonzero code; the HTTP status is not checked.
    r = client_->raw("GET", "/task/mission/lists?sid=nobody&debug=1&" + secs);
    EXPECT_NE(r.code(), 0);
}

TEST_F(ServiceTest, UserPathsNeedAKnownSession)
{
    // The last path already carries "?sid=", so get joins the common query with '&'.
    for (const char* path : {"user/info/get", "user/rich/info", "task/mission/login", "common/setting/pc?sid="}) {
        const Reply r = client_->get(path, "unknown-sid");
        EXPECT_EQ(r.status, 200) << path;
        // An unknown session answers HTTP 200 with code 2, unlike a bad sign, which answers 403.
        EXPECT_EQ(r.code(), 2) << path;
    }
    // An empty sid counts as unknown too, for POST paths as well.
    EXPECT_EQ(client_->post("grant/im/token", "", "").code(), 2);
    EXPECT_EQ(client_->post("game/logic/start", "id=101", "").code(), 2);

    Reply r = client_->get("user/info/get", kDemoSid);
    ASSERT_EQ(r.code(), 0);
    // validUser needs a uid of at least 1 and non-empty no, nickname and portrait strings.
    EXPECT_TRUE(validUser(r.data())) << r.body;
    EXPECT_EQ(r.data()["uid"], kDemoUid);
    EXPECT_TRUE(hasKeys(r.data(), {"gender", "authed", "verified", "cid", "exp", "diamond", "city", "level",
                                   "newPortrait", "icode", "rich"}));
    EXPECT_TRUE(hasKeys(r.data()["rich"], {"coin", "fishball", "coupon"}));
    // rfind with start 0 returns 0 only when the string begins with "a:", so this is a prefix
    // test.
    EXPECT_EQ(r.data()["portrait"].get<std::string>().rfind("a:", 0), 0u);

    // A session issued through the control surface logs in that player.
    const std::string sid = login(4242);
    ASSERT_FALSE(sid.empty());
    r = client_->get("user/info/get", sid);
    EXPECT_EQ(r.data()["uid"], 4242);
    EXPECT_TRUE(validUser(r.data()));
    // A reset forgets issued sessions but keeps the demo one.
    service_->control("reset");
    EXPECT_EQ(client_->get("user/info/get", sid).code(), 2);
    EXPECT_EQ(client_->get("user/info/get", kDemoSid).code(), 0);
}

TEST_F(ServiceTest, RoomListRecordsAreValid)
{
    const Reply r = client_->get("game/room/recommend?page=1", kDemoSid);
    ASSERT_EQ(r.code(), 0);
    const json& list = r.data()["list"];
    // After a reset the list holds twelve rooms.
    ASSERT_EQ(list.size(), 12u);
    // The $ anchor requires the channel to be the last parameter; the group captures the
    // nine-digit camera serial.
    const std::regex camera("&ezviz=([0-9]{9})&ezviz_channel=1$");
    std::set<std::string> serials, pics, names;
    int busy = 0;
    for (const json& room : list) {
        ASSERT_TRUE(hasKeys(room, {"id", "state", "stateVer", "uid", "streamMaster", "streamSlave", "streamPlayer",
                                   "stream", "wawa", "user"})) << room.dump();
        EXPECT_TRUE(validWawaLite(room["wawa"])) << room.dump();
        EXPECT_TRUE(room["wawa"].contains("fishBall"));
        // Prize pictures in room lists are "i:" references.
        EXPECT_EQ(room["wawa"]["pic"].get<std::string>().rfind("i:", 0), 0u);
        for (const char* key : {"streamMaster", "streamSlave"}) {
            std::smatch m;
            const std::string s = room[key].get<std::string>();
            ASSERT_TRUE(std::regex_search(s, m, camera)) << s;
            // Both streams of each room add their serial, so 24 distinct serials across 12 rooms
            // means no camera is shared.
            serials.insert(m[1]);
        }
        const int state = room["state"].get<int>();
        EXPECT_TRUE(state >= 2 && state <= 6) << state;
        // A free machine (state 2) has uid 0; states 3 to 6 have a player, whose record is
        // checked.
        if (state != 2) {
            ++busy;
            EXPECT_GE(room["user"]["uid"].get<int>(), 1);
            EXPECT_FALSE(room["user"]["nickname"].get<std::string>().empty());
            EXPECT_TRUE(room["user"]["no"].is_string());
        } else {
            EXPECT_EQ(room["uid"], 0);
        }
        pics.insert(room["wawa"]["pic"].get<std::string>());
        names.insert(room["wawa"]["name"].get<std::string>());
    }
    EXPECT_EQ(serials.size(), 24u); // two cameras per machine, none shared
    EXPECT_EQ(pics.size(), 12u);
    EXPECT_EQ(names.size(), 12u);
    EXPECT_GT(busy, 0);
    // At least one room is busy and one is free, so both branches above ran.
    EXPECT_LT(busy, 12);
    EXPECT_EQ(names.count("皮卡丘"), 1u);
}

TEST_F(ServiceTest, RoomListPagesByTwenty)
{
    // Thirty rooms added to the twelve left by the reset give 42, which split into pages of 20, 20
    // and 2, with page 4 empty.
    ASSERT_EQ(service_->control("rooms", {{"add", 30}})["count"], 42);
    std::vector<int> ids;
    std::vector<size_t> sizes;
    for (int page = 1; page <= 4; ++page) {
        const Reply r = client_->get("game/room/recommend?page=" + std::to_string(page), kDemoSid);
        ASSERT_EQ(r.code(), 0);
        sizes.push_back(r.data()["list"].size());
        for (const json& room : r.data()["list"]) {
            ids.push_back(room["id"].get<int>());
            EXPECT_TRUE(validWawaLite(room["wawa"]));
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 2, 0}));
    // Ids rise across pages and none repeats, so paging neither skips nor repeats a room.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 42u);
    // Without a page the first one is meant.
    EXPECT_EQ(client_->get("game/room/recommend", kDemoSid).data()["list"].size(), 20u);
}

TEST_F(ServiceTest, StartUpRepliesHaveTheirKeys)
{
    Reply r = client_->get("common/hotword/info");
    ASSERT_EQ(r.code(), 0);
    ASSERT_FALSE(r.data()["list"].empty());
    for (const json& w : r.data()["list"])
        EXPECT_FALSE(w.get<std::string>().empty());

    // The misspelt banner path answers as the real service does, with the
    // same list as the other.
    Reply first = client_->get("common/baner/info/7/app-banner");
    ASSERT_EQ(first.code(), 0);
    r = client_->get("common/banner/info/7/app-banner");
    EXPECT_EQ(first.data(), r.data());
    ASSERT_EQ(r.code(), 0);
    ASSERT_GE(r.data()["list"].size(), 2u);
    for (const json& b : r.data()["list"]) {
        const std::string resource = b.at("resource").get<std::string>();
        EXPECT_FALSE(b.at("openUrl").get<std::string>().empty());
        // Each banner resource is a full URL under the service base; cutting that prefix lets raw
        // fetch the picture and check that it decodes.
        const std::string prefix = service_->baseUrl().toStdString();
        ASSERT_EQ(resource.rfind(prefix, 0), 0u) << resource;
        const Reply pic = client_->raw("GET", "/" + resource.substr(prefix.size()));
        EXPECT_FALSE(decode(pic.body).isNull()) << resource;
    }

    r = client_->get("common/version/info/7/17121915");
    ASSERT_EQ(r.code(), 0);
    EXPECT_TRUE(hasKeys(r.data(), {"version", "md5", "openUrl", "tips", "content", "size", "client", "versionCode",
                                   "publishTime", "force"}));
    EXPECT_EQ(r.data()["force"], 0);
    // The version code equals the number at the end of the path.
    EXPECT_EQ(r.data()["versionCode"], 17121915);

    r = client_->post("grant/im/token", "", kDemoSid);
    ASSERT_EQ(r.code(), 0);
    EXPECT_FALSE(r.data()["accid"].get<std::string>().empty());
    EXPECT_FALSE(r.data()["acctoken"].get<std::string>().empty());
    EXPECT_EQ(client_->post("grant/im/token", "", kDemoSid).data(), r.data()); // stable per player

    r = client_->get(std::string("common/setting/pc?sid=") + kDemoSid, kDemoSid);
    ASSERT_EQ(r.code(), 0);
    EXPECT_TRUE(r.data()["appDownloadAward"].is_boolean());

    r = client_->get("task/mission/login", kDemoSid);
    ASSERT_EQ(r.code(), 0);
    EXPECT_EQ(r.data()["status"], 0);
    // Setting signin through the control surface turns the login task's status from 0 to 1.
    service_->control("user", {{"uid", kDemoUid}, {"signin", 1}});
    EXPECT_EQ(client_->get("task/mission/login", kDemoSid).data()["status"], 1);

    r = client_->get("user/rich/info", kDemoSid);
    ASSERT_EQ(r.code(), 0);
    EXPECT_TRUE(hasKeys(r.data(), {"coin", "fishball", "coupon"}));
}

TEST_F(ServiceTest, RoomChoiceRepliesHaveTheirKeys)
{
    // Prize details: "fissBall" here, not "fishBall".
    Reply r = client_->get("common/wawa/info/3");
    ASSERT_EQ(r.code(), 0);
    EXPECT_TRUE(hasKeys(r.data(), {"id", "name", "size", "flag", "code", "coin", "fissBall", "coupon", "recoverCoin",
                                   "exchangeFishball", "icon", "pic", "brand", "suitAge", "detailPics", "filler",
                                   "material"}));
    EXPECT_FALSE(r.data().contains("fishBall"));
    const std::string details = r.data()["detailPics"].get<std::string>();
    // Exactly one comma means two references; each is fetched by dropping its "i:" prefix and
    // asking under /image/.
    ASSERT_EQ(std::count(details.begin(), details.end(), ','), 1);
    for (const std::string& ref : {details.substr(0, details.find(',')), details.substr(details.find(',') + 1)}) {
        ASSERT_EQ(ref.rfind("i:", 0), 0u);
        EXPECT_FALSE(decode(client_->raw("GET", "/image/" + ref.substr(2)).body).isNull()) << ref;
    }

    // Catches of a room.
    r = client_->get("common/room/wawa/101/1");
    ASSERT_EQ(r.code(), 0);
    ASSERT_FALSE(r.data()["list"].empty());
    for (const json& c : r.data()["list"]) {
        EXPECT_TRUE(hasKeys(c, {"dateline", "orderId", "wawaId", "user", "video"}));
        EXPECT_TRUE(c["dateline"].is_string());
        EXPECT_TRUE(hasKeys(c["user"], {"uid", "cid", "no", "nickname", "gender", "authed", "verified", "portrait", "status"}));
        EXPECT_GE(c["user"]["uid"].get<int>(), 1);
        EXPECT_TRUE(hasKeys(c["video"], {"startTime", "machineStream", "livekey", "duration"}));
    }

    // Current player: none on a free machine, someone on a busy one.
    r = client_->get("common/room/info/101");
    ASSERT_EQ(r.code(), 0);
    // After a reset, room 101 is free and room 103 is busy; here the player's no is an integer,
    // while in room lists it is a string.
    EXPECT_EQ(r.data()["state"], 2);
    r = client_->get("common/room/info/103");
    ASSERT_EQ(r.code(), 0);
    EXPECT_GE(r.data()["state"].get<int>(), 3);
    EXPECT_LE(r.data()["state"].get<int>(), 6);
    EXPECT_TRUE(hasKeys(r.data()["user"], {"uid", "no", "nickname", "portrait", "gender", "verified", "level", "spoils"}));
    EXPECT_TRUE(r.data()["user"]["no"].is_number_integer());
    EXPECT_GE(r.data()["user"]["uid"].get<int>(), 1);
    // An unknown room id gives a nonzero code.
    EXPECT_NE(client_->get("common/room/info/999").code(), 0);
}

TEST_F(ServiceTest, ViewersAndUserCard)
{
    Reply r = client_->get("public/onlinelist/103/1");
    ASSERT_EQ(r.code(), 0);
    const json& list = r.data()["list"];
    ASSERT_FALSE(list.empty());
    // total counts all viewers, so it is at least the length of this page.
    EXPECT_GE(r.data()["total"].get<int>(), static_cast<int>(list.size()));
    for (const json& v : list)
        EXPECT_TRUE(hasKeys(v, {"uid", "exp", "nickname", "portrait", "gender", "verified"}));
    // The next page is empty, which ends the client's refresh.
    EXPECT_TRUE(client_->get("public/onlinelist/103/2").data()["list"].empty());

    // The user card's path begins with a second slash.
    const int uid = list[0]["uid"].get<int>();
    // The target keeps the double slash and a common query with an empty sid, so this path must
    // answer without a session.
    r = client_->raw("GET", "//common/user/info/" + std::to_string(uid) + "?" + client_->commonQuery(""));
    ASSERT_EQ(r.code(), 0) << r.body;
    EXPECT_EQ(r.data()["uid"], uid);
    EXPECT_TRUE(r.data()["no"].is_number_integer());
    EXPECT_TRUE(hasKeys(r.data(), {"nickname", "portrait", "gender", "verified", "level", "spoils"}));
    // A uid with no user behind it gives a nonzero code.
    EXPECT_NE(client_->raw("GET", "//common/user/info/77?" + client_->commonQuery("")).code(), 0);
}

TEST_F(ServiceTest, PicturesAreDistinctPngsAndUnknownNamesAre404)
{
    std::set<std::string> seen;
    // The twelve prize pictures must be 300 by 300 PNGs with different bytes, and each has an icon
    // picture that decodes.
    for (int doll = 1; doll <= 12; ++doll) {
        const Reply r = client_->raw("GET", "/image/doll/" + std::to_string(doll) + ".png");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "image/png");
        const QImage img = decode(r.body);
        ASSERT_FALSE(img.isNull()) << doll;
        EXPECT_EQ(img.size(), QSize(300, 300));
        seen.insert(r.body);
        EXPECT_FALSE(decode(client_->raw("GET", "/image/doll/" + std::to_string(doll) + "_icon.png").body).isNull());
    }
    EXPECT_EQ(seen.size(), 12u);

    EXPECT_FALSE(decode(client_->raw("GET", "/avatar/portrait/10001.png").body).isNull());
    EXPECT_FALSE(decode(client_->raw("GET", "/image/morvik?1700000000").body).isNull());
    // Unknown names, a non-numeric portrait and a path climbing out with .. all answer 404.
    for (const char* missing : {"/image/doll/99.png", "/image/nothing.png", "/avatar/portrait/77.png",
                                "/avatar/portrait/x.png", "/avatar/../image/doll/1.png"})
        EXPECT_EQ(client_->raw("GET", missing).status, 404) << missing;
    // broken.png answers 200 with a non-empty body that QImage cannot decode.
    const Reply broken = client_->raw("GET", "/image/broken.png");
    EXPECT_EQ(broken.status, 200);
    EXPECT_FALSE(broken.body.empty());
    EXPECT_TRUE(decode(broken.body).isNull());
}

// MD5 of file name, app, version, the client's signing key and platform.
static std::string crash_sign(const std::string& file, const std::string& app, const std::string& version,
                       const std::string& platform)
{
    // The client's signing key sits between version and platform; file is the name announced in
    // the multipart file part.
    const std::string text = file + app + version + "QK47RTM28-5WX63PB91Hqaz-m4kt-r7v36e" + platform;
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

TEST_F(ServiceTest, CrashUploadKeepsTheFile)
{
    static const char bytes[] = "MDMP\x93\xa7\x00\x00 minidump bytes";
    // sizeof counts the closing zero, so one byte is dropped; building from a pointer and a length
    // keeps the embedded zero bytes that a C string would cut off.
    const std::string dump(bytes, sizeof bytes - 1); // with its zero bytes
    httplib::Client client("127.0.0.1", service_->port());
    // Index 3 is the sign. The file part announces a name with .. and a space, so the test can see
    // where the service stores it.
    httplib::MultipartFormDataItems items = {
        {"app", "morvik", "", ""}, {"f", "json", "", ""}, {"platform", "linux", "", ""},
        {"sign", crash_sign("../../evil name.dmp", "morvik", "1.0.0-17121915-dorod", "linux"), "", ""},
        {"version", "1.0.0-17121915-dorod", "", ""},
        {"file", dump, "../../evil name.dmp", "application/octet-stream"}};
    auto res = client.Post("/other/File/upload", items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body), json({{"code", 0}}));

    // control("recorded") lists the uploads the service received, in order of arrival.
    const json rec = service_->control("recorded");
    ASSERT_EQ(rec["uploads"].size(), 1u);
    const json& up = rec["uploads"][0];
    EXPECT_EQ(up["fields"]["app"], "morvik");
    EXPECT_EQ(up["fields"]["version"], "1.0.0-17121915-dorod");
    EXPECT_EQ(up["filename"], "../../evil name.dmp");
    // The size must match the whole dump, embedded zeros included.
    EXPECT_EQ(up["size"], dump.size());
    EXPECT_EQ(up["sign_ok"], true);
    // Kept inside the data folder whatever the announced name says.
    const QString stored = QString::fromStdString(up["stored"].get<std::string>());
    EXPECT_TRUE(stored.startsWith(service_->dataDir() + "/uploads/")) << stored.toStdString();
    EXPECT_FALSE(stored.contains(".."));
    QFile f(stored);
    // The stored file must hold exactly the bytes that were sent.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), dump);

    // A signature over other fields is kept, marked and refused.
    items[3].content = crash_sign("other.dmp", "morvik", "1.0.0-17121915-dorod", "linux");
    res = client.Post("/other/File/upload", items);
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body)["code"], 1);
    const json again = service_->control("recorded");
    ASSERT_EQ(again["uploads"].size(), 2u);
    EXPECT_EQ(again["uploads"][1]["sign_ok"], false);

    // A post without a file part is refused.
    res = client.Post("/other/File/upload", httplib::MultipartFormDataItems{{"app", "morvik", "", ""}});
    ASSERT_TRUE(res);
    EXPECT_NE(json::parse(res->body)["code"], 0);
}

TEST_F(ServiceTest, UnknownPathsAre404)
{
    // get adds a valid common query, so the 404 comes from the path and not from the sign check.
    const Reply r = client_->get("no/such/path");
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(r.code(), 0);
}

} // namespace servicetest
