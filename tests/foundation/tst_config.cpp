/*
 * Checks the configuration layer in three parts: the fixed schema of group/key rows, open_settings
 * leaving a file of any shape with exactly the schema keys, and the process-wide records stored in
 * that file. open_settings must keep values it could read, add defaults, drop foreign keys, set a
 * copy aside as ".bad" when Qt could not read the file whole, and leave the file unreadable to
 * group and others. The Records fixture shares one temporary data home and one loopback token
 * endpoint across its tests, and the tests depend on running in the order they are declared: the
 * first expects the defaults, and the last stops the server for good.
 */
#include "foundation/config.h"
#include "foundation/paths.h"
#include "foundation/service_config.h"
#include "local_http_server.h"
#include "temp_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Keys are built as "group/key" in schema order, matching how QSettings names INI keys.
QStringList schemaKeys()
{
    QStringList keys;
    for (const auto& row : util::config::schema())
        keys << QString(row.group) + "/" + row.key;
    return keys;
}

// ASSERT_TRUE inside a void helper returns from the helper only; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(Schema, HasFourteenRowsInOrder)
{
    const QStringList keys = schemaKeys();
    ASSERT_EQ(keys.size(), 14);
    EXPECT_EQ(keys.first(), "YINGSHI/authAddress");
    // The key is spelled "requsetTokenAddress" in the schema, and the test pins that spelling.
    EXPECT_EQ(keys[2], "YINGSHI/requsetTokenAddress");
    EXPECT_EQ(keys.last(), "WECHAT/sid");
    EXPECT_TRUE(util::config::schema()[2].default_value.endsWith("/api/lapp/token/get"));
}

TEST(Schema, FilesOfEveryShapeEndWithExactlyTheSchemaKeys)
{
    struct Case {
        const char* name;
        // A null content means no file is written at all; an empty but non-null one writes an
        // empty file.
        QByteArray content; // null: no file at all
        QMap<QString, QString> expected;
        bool aside = false; // the original is kept beside as ".bad"
    };
    // The values that survive when the damage in a file stays within one line or section.
    const QMap<QString, QString> stored{{"SETTING/bosskeys", "false"}, {"SETTING/updateLevel", "3"}, {"WECHAT/sid", "abc"}};
    // Every case must end with exactly the schema keys; expected lists only the values that case
    // checks, for example the defaults true, 0 and an empty sid when no file exists.
    const Case cases[] = {
        {"missing", QByteArray(), {{"SETTING/bosskeys", "true"}, {"SETTING/updateLevel", "0"}, {"WECHAT/sid", ""}}},
        {"empty", QByteArray(""), {{"SETTING/operatevolume", "true"}}},
        {"junk", QByteArray("\x01\x02\xff garbage ]]] [[[\n=====\n"), {{"SETTING/interfacezoom", "true"}}, true},
        // One bad line costs that line, not the session and the switches.
        {"line without =", "[SETTING]\nbosskeys=false\nbroken line\nupdateLevel=3\n[WECHAT]\nsid=abc\n", stored, true},
        {"unclosed section", "[SETTING]\nbosskeys=false\nupdateLevel=3\n[broken\n[WECHAT]\nsid=abc\n", stored, true},
        // Stray keys whose names QSettings::remove reads as whole groups.
        {"empty key on top", "=x\n[SETTING]\nbosskeys=false\nupdateLevel=3\n[WECHAT]\nsid=abc\n", stored},
        {"empty key in a group", "[SETTING]\n=x\nbosskeys=false\nupdateLevel=3\n[WECHAT]\nsid=abc\n", stored},
        {"key named like a group", "WECHAT=\nSETTING=1\n[SETTING]\nbosskeys=false\nupdateLevel=3\n[WECHAT]\nsid=abc\n", stored},
        {"key with a leading slash", "[SETTING]\nbosskeys=false\nupdateLevel=3\n[WECHAT]\nsid=abc\n/sid=x\n", stored},
        {"slash key first", "[SETTING]\n/bosskeys=true\nbosskeys=false\nupdateLevel=3\n[WECHAT]\n/sid=x\nsid=abc\n", stored},
        {"stored values kept",
         "[SETTING]\nbosskeys=false\nupdateLevel=3\n[WECHAT]\nsid=abc\n",
         {{"SETTING/bosskeys", "false"}, {"SETTING/updateLevel", "3"}, {"WECHAT/sid", "abc"}}},
        {"foreign keys removed",
         "[SETTING]\nbosskeys=false\nextra=1\n[OTHER]\nx=2\n[General]\ntop=3\n[WECHAT]\nsid=q\nold=4\n",
         {{"SETTING/bosskeys", "false"}, {"WECHAT/sid", "q"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempEnv env;
        const QString path = env.root() + "/globalconfig.ini";
        if (!c.content.isNull())
            writeFile(path, c.content);
        // Opening is what repairs the file, and sync then writes the result back so a fresh
        // QSettings can read it.
        std::unique_ptr<QSettings> s(util::config::open_settings(path));
        s->sync();
        QSettings reread(path, QSettings::IniFormat);
        QStringList keys = reread.allKeys();
        keys.sort();
        QStringList expectedKeys = schemaKeys();
        expectedKeys.sort();
        EXPECT_EQ(keys, expectedKeys);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(reread.value(it.key()).toString(), it.value()) << it.key().toStdString();
        // No read permission may remain for group or others, whatever the file's permissions were
        // before.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
        // A file Qt could not read whole is kept aside, never silently dropped.
        QFile bad(path + ".bad");
        EXPECT_EQ(bad.exists(), c.aside);
        if (c.aside) {
            ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
            EXPECT_EQ(bad.readAll(), c.content);
        }
        // What was written back reads cleanly.
        EXPECT_EQ(reread.status(), QSettings::NoError);
    }
}

TEST(Schema, TakeKeyRemovesFirstOccurrenceOnly)
{
    QStringList list{"a", "b", "a"};
    // Only the first "a" is removed, and a key that is absent gives false and leaves the list
    // unchanged.
    EXPECT_TRUE(util::config::take_key(list, "a"));
    EXPECT_EQ(list, (QStringList{"b", "a"}));
    EXPECT_FALSE(util::config::take_key(list, "zzz"));
}

// The process-wide records, over a file in a temporary data home and a
// token endpoint on loopback.
class Records : public ::testing::Test
{
protected:
    // The handler runs on the server's thread and records each hit and its request target before
    // answering with whatever status and body the current case has set; hits is atomic for that
    // reason. service.ini points the service layer at this server, and reload makes the new
    // address take effect.
    static void SetUpTestSuite()
    {
        env = new testsupport::TempEnv;
        server = new testsupport::LocalHttpServer;
        server->server().Post("/grant/ys/token", [](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            lastQuery = req.target;
            res.status = replyStatus;
            res.set_content(replyBody, "application/json");
        });
        ASSERT_TRUE(server->start());
        const QString ini = env->root() + "/service.ini";
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", QString::fromStdString(server->base_url()));
        // Not the built-in value, so the token address must take it from here.
        s.setValue("api/debug", "0");
        s.sync();
        env->set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
    }
    // The server is deleted before the data home it may still be using.
    static void TearDownTestSuite()
    {
        delete server;
        delete env; // removes the temporary folder
        env = nullptr;
    }

    // Pending writes of the process-wide settings are synced first, so a separate QSettings sees
    // the file as it stands now.
    static QString fileValue(const QString& key)
    {
        util::config::settings().sync();
        QSettings s(util::path::app_data_dir() + "/globalconfig.ini", QSettings::IniFormat);
        return s.value(key).toString();
    }

    static testsupport::TempEnv* env;
    static testsupport::LocalHttpServer* server;
    static std::atomic<int> hits;
    static std::string replyBody;
    static int replyStatus;
    static std::string lastQuery;
};
testsupport::TempEnv* Records::env = nullptr;
testsupport::LocalHttpServer* Records::server = nullptr;
std::atomic<int> Records::hits{0};
std::string Records::replyBody;
int Records::replyStatus = 200;
std::string Records::lastQuery;

TEST_F(Records, SettingRoundTripKeepsTypes)
{
    auto* s = util::config::setting::instance();
    // These are the defaults, so this test must run before any other test saves the setting
    // record.
    EXPECT_TRUE(s->bosskeys);
    EXPECT_EQ(s->updateLevel, 0);
    s->bosskeys = false;
    s->updateLevel = 2;
    s->updateAppName = "morvik32_17121916.exe";
    s->save();
    // Booleans and numbers are stored as text, so a round trip keeps "false" and "2" as they were
    // set.
    EXPECT_EQ(fileValue("SETTING/bosskeys"), "false");
    EXPECT_EQ(fileValue("SETTING/updateLevel"), "2");
    EXPECT_EQ(fileValue("SETTING/updateAppName"), "morvik32_17121916.exe");
}

TEST_F(Records, AppKeyIsNeverWritten)
{
    auto* y = util::config::yingshi::instance();
    // The built-in key is present in memory, and save must not put its text into the file.
    EXPECT_EQ(y->appKey, "a4e6fb4c7c95942bd9edb8ed3547ff5b");
    y->save();
    util::config::settings().sync();
    QFile f(util::path::app_data_dir() + "/globalconfig.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("a4e6fb4c7c95942bd9edb8ed3547ff5b"));
}

TEST_F(Records, TokenRefreshStates)
{
    auto* y = util::config::yingshi::instance();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Case {
        const char* name;
        QString token, expire;
        bool force;
        int status;
        std::string body;
        bool requests;
        QString tokenAfter;
        QString fileTokenAfter; // what the file holds afterwards
    };
    const std::string good = "{\"code\":0,\"data\":{\"accessToken\":\"at.new\",\"expireTime\":1893456000000}}";
    // Expiry is compared in milliseconds since the epoch: now plus 60 s needs no request, while
    // "1", now minus 1 ms and a value that is not a number all trigger one. A failed reply empties
    // the token in memory, but the file still holds "at.new" from the earlier successful cases.
    const Case cases[] = {
        {"valid token kept", "at.old", QString::number(now + 60000), false, 200, good, false, "at.old", ""},
        {"expired requests", "at.old", QString::number(now - 1), false, 200, good, true, "at.new", "at.new"},
        {"expiry not a number requests", "at.old", "soon", false, 200, good, true, "at.new", "at.new"},
        {"forced requests", "at.old", QString::number(now + 600000), true, 200, good, true, "at.new", "at.new"},
        {"empty token requests", "", QString::number(now + 600000), false, 200, good, true, "at.new", "at.new"},
        // An error page or a reply without a token leaves the file alone.
        {"non-JSON reply", "at.keep", "1", false, 200, "<html>502</html>", true, "", "at.new"},
        {"no data", "at.keep", "1", false, 200, "{\"code\":1}", true, "", "at.new"},
        {"status 500", "at.keep", "1", false, 500, good, true, "", "at.new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        y->token = c.token;
        y->expireTime = c.expire;
        replyStatus = c.status;
        replyBody = c.body;
        // hits is read before and after the refresh, so exactly one request, or none, is counted
        // per case.
        const int before = hits;
        y->refresh_token(c.force);
        EXPECT_EQ(hits - before, c.requests ? 1 : 0);
        EXPECT_EQ(y->token, c.tokenAfter);
        // An empty fileTokenAfter skips the file check, which is how the case that makes no
        // request is left unchecked on disk.
        if (!c.fileTokenAfter.isEmpty()) {
            EXPECT_EQ(fileValue("YINGSHI/token"), c.fileTokenAfter);
        }
    }
    // The same debug switch as the common query.
    EXPECT_EQ(lastQuery, "/grant/ys/token?debug=0");
    // The expiry from the last successful reply is kept in the file.
    EXPECT_EQ(fileValue("YINGSHI/expireTime"), "1893456000000");
}

TEST_F(Records, TransportFailureKeepsFileAndEmptiesToken)
{
    auto* y = util::config::yingshi::instance();
    y->token = "at.file";
    y->expireTime = "1234";
    y->save();
    // The server is not started again, so this test must stay the last in the suite; the request
    // then fails at the transport level.
    server->stop();
    y->refresh_token(true);
    EXPECT_EQ(y->token, "");
    EXPECT_EQ(fileValue("YINGSHI/token"), "at.file");
    EXPECT_EQ(fileValue("YINGSHI/expireTime"), "1234");
}

} // namespace
