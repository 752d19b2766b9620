// The service's web pages: the QR log-in page with a code that scans, the
// scan that makes a session, recharge and task collection, and every page
// the client opens loading the bridge script, with no title bar or close
// control of its own (the client's dialog has those).
#include "fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>
#include <regex>

using namespace servicetest;

namespace {

// Returns capture group 1 of the first match, or an empty string when nothing matches. The pattern
// needs a group; without one, m[1] is unmatched and also yields empty.
std::string match(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

} // namespace

// An empty subclass, so these tests get their own suite name while sharing ServiceTest's setup.
class Pages : public ServiceTest
{
};

TEST_F(Pages, TheQrCodeScansToTheTicketOfItsPage)
{
    EXPECT_EQ(client_->raw("GET", "/grant/auth/qr/login").status, 403); // no common query
    const Reply page = client_->get("grant/auth/qr/login");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("qrc:///qtwebchannel/qwebchannel.js"), std::string::npos);
    EXPECT_NE(page.body.find("m.set_sid(r.data.sid)"), std::string::npos);
    // The dialog's close button is the only one; its title is hidden here, so
    // the page names itself.
    EXPECT_EQ(page.body.find("morvik.close()"), std::string::npos);
    EXPECT_NE(page.body.find("<h1>扫码登录</h1>"), std::string::npos);
    // The ticket is 24 lowercase hex digits followed by a quote in the page's markup; the capture
    // keeps just the digits.
    const std::string ticket = match(page.body, "ticket=([0-9a-f]{24})'");
    ASSERT_FALSE(ticket.empty());

    const Reply png = client_->raw("GET", "/pc/qr/code.png?ticket=" + ticket);
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.contentType, "image/png");
    // A ticket that was never issued gets 404.
    EXPECT_EQ(client_->raw("GET", "/pc/qr/code.png?ticket=ffff").status, 404);

    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    // Decoding the image needs zbarimg. Without it the test is reported as skipped after the
    // checks above have run.
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/qr.png";
    // Binary mode keeps the PNG bytes unchanged. The temporary stream is flushed and closed at the
    // end of this statement, before zbarimg reads the file.
    std::ofstream(file, std::ios::binary) << png.body;
    QProcess reader;
    reader.start(zbar, {"--quiet", "--raw", QString::fromStdString(file)});
    ASSERT_TRUE(reader.waitForFinished(20000));
    // The code must hold the confirm page's URL on this service's port with the same ticket.
    EXPECT_EQ(reader.readAllStandardOutput().trimmed().toStdString(),
              "http://127.0.0.1:" + std::to_string(service_->port()) + "/pc/qr/confirm.html?ticket=" + ticket);
}

TEST_F(Pages, AScanMakesOneSessionOfTheChosenPlayer)
{
    const std::string ticket = match(client_->get("grant/auth/qr/login").body, "ticket=([0-9a-f]{24})'");
    ASSERT_FALSE(ticket.empty());
    // Chooses 20003 as the player the next scan logs in; user/info below must report that uid for
    // the new sid.
    service_->control("qr", {{"uid", 20003}});
    const Reply scan = client_->raw("POST", "/pc/qr/scan", "ticket=" + ticket);
    ASSERT_EQ(scan.code(), 0);
    const std::string sid = scan.data().value("sid", "");
    EXPECT_EQ(sid.size(), 32u);
    const Reply user = client_->get("user/info/get", sid);
    ASSERT_EQ(user.code(), 0);
    EXPECT_EQ(user.data().value("uid", 0), 20003);
    // A ticket serves once; an unknown one never.
    EXPECT_EQ(client_->raw("POST", "/pc/qr/scan", "ticket=" + ticket).code(), 3);
    // Code 3 both for the reused ticket and for an empty one.
    EXPECT_EQ(client_->raw("POST", "/pc/qr/scan", "ticket=").code(), 3);
}

TEST_F(Pages, RechargeAddsCoinsForTheSessionOnly)
{
    struct Case
    {
        std::string form;
        int code;
        int coin;
    } cases[] = {
        {"sid=" + std::string(kDemoSid) + "&coin=300", 0, 880 + 300},
        {"sid=" + std::string(kDemoSid) + "&coin=60", 0, 880 + 360},
        {"sid=" + std::string(kDemoSid) + "&coin=7", 5, 880 + 360},
        {"sid=" + std::string(kDemoSid) + "&coin=-980", 5, 880 + 360},
        {"sid=nobody&coin=300", 2, 880 + 360},
    };
    for (const Case& c : cases) {
        const Reply r = client_->raw("POST", "/pc/recharge/pay", c.form);
        EXPECT_EQ(r.code(), c.code) << c.form;
        EXPECT_EQ(client_->get("user/rich/info", kDemoSid).data().value("coin", 0), c.coin) << c.form;
    }
}

TEST_F(Pages, ACollectedTaskIsDoneAndCannotBeCollectedTwice)
{
    // Searches every group for a task with this name and returns its status, or -1 when none
    // matches.
    auto status = [&](const std::string& name) {
        const Reply r = client_->raw("GET", "/task/mission/lists?sid=" + std::string(kDemoSid) + "&debug=1&1");
        for (const json& group : r.data()["list"])
            for (const json& task : group["tasks"])
                if (task.value("name", "") == name)
                    return task.value("status", -1);
        return -1;
    };
    EXPECT_EQ(status("每日登录"), 1);
    const std::string form = "sid=" + std::string(kDemoSid) + "&name=" + "%E6%AF%8F%E6%97%A5%E7%99%BB%E5%BD%95";
    const Reply r = client_->raw("POST", "/pc/task/collect", form);
    ASSERT_EQ(r.code(), 0);
    // The reply reports the new balance, 890, ten above the starting 880.
    EXPECT_EQ(r.data().value("coin", 0), 890);
    EXPECT_EQ(status("每日登录"), 2);
    // The test relies on this form naming the task checked above, whose status turned to 2. A
    // second collect is refused with code 6, the same code as for a task not yet done.
    EXPECT_EQ(client_->raw("POST", "/pc/task/collect", form).code(), 6);
    // A task not yet done cannot be collected.
    EXPECT_EQ(client_->raw("POST", "/pc/task/collect",
                           "sid=" + std::string(kDemoSid) + "&name=%E6%8A%93%E5%A8%83%E5%A8%833%E6%AC%A1")
                  .code(),
              6);
}

TEST_F(Pages, EveryPageOfTheClientLoadsTheBridgeAndDrawsNoTitleOrCloseOfItsOwn)
{
    for (const char* path :
         {"/pc/trophy/spoils.html", "/pc/spoils/report.html", "/pc/manage/manage.html", "/pc/task/task.html",
          "/pc/invite/invite.html", "/pc/market/market.html", "/pc/center/center.html", "/pc/share/share.html",
          "/pc/download/download.html", "/pc/recharge/recharge.html", "/pc/signin/signin.html",
          "/pc/ticking/ticking.html", "/pc/www/index.html", "/chat/h5/index.html", "/pc/activity/1.html"}) {
        // Each page is fetched with a numeric query appended and must still be served.
        const Reply r = client_->raw("GET", std::string(path) + "?1513641600");
        ASSERT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.contentType, "text/html; charset=utf-8") << path;
        EXPECT_NE(r.body.find("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>"), std::string::npos)
            << path;
        EXPECT_NE(r.body.find("morvik.jlog("), std::string::npos) << path;
        // The dialog's title picture and close button are the only ones.
        for (const char* own : {"morvik.close()", "<h1", "class=\"close\"", "×</button>"})
            EXPECT_EQ(r.body.find(own), std::string::npos) << path << " " << own;
    }
    // A page the service does not have gets 404.
    EXPECT_EQ(client_->raw("GET", "/pc/nothing.html").status, 404);
}
