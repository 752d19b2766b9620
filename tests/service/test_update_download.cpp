// How the installer download misbehaves on request.
#include "fixture.h"

#include <httplib.h>

namespace servicetest {
namespace {

TEST_F(ServiceTest, InstallerDownloadModes)
{
    const json v = service_->control("update", {{"force", 1}, {"versionCode", 17121990}, {"size_bytes", 100000}});
    const std::string md5 = v["md5"].get<std::string>();
    const std::string path = "/download/morvik32_17121990.exe";
    httplib::Client http("127.0.0.1", service_->port());
    http.set_read_timeout(5, 0);

    // Corrupt: a whole reply of the announced length whose digest differs.
    EXPECT_EQ(service_->control("update/download", {{"mode", "corrupt"}})["mode"], "corrupt");
    auto corrupt = http.Get(path.c_str());
    ASSERT_TRUE(corrupt);
    EXPECT_EQ(corrupt->status, 200);
    EXPECT_EQ(corrupt->body.size(), 100000u);
    EXPECT_NE(md5Hex(corrupt->body), md5);

    // Truncate: half the bytes arrive, then the connection drops.
    service_->control("update/download", {{"mode", "truncate"}});
    size_t received = 0;
    auto cut = http.Get(path.c_str(), [&](const char*, size_t n) {
        received += n;
        return true;
    });
    EXPECT_FALSE(cut);
    EXPECT_EQ(received, 50000u);

    // Endless: more than any announced size, until the client hangs up.
    service_->control("update/download", {{"mode", "endless"}, {"size", "unknown"}});
    received = 0;
    auto endless = http.Get(path.c_str(), [&](const char*, size_t n) {
        received += n;
        return received < 1000000;
    });
    EXPECT_FALSE(endless);
    EXPECT_GE(received, 1000000u);
    EXPECT_EQ(client_->get("common/version/info/7/17121915").data()["size"], "unknown");

    // Normal again: the announced bytes.
    service_->control("update/download", {{"mode", "normal"}});
    auto whole = http.Get((path + "?1700000000").c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(md5Hex(whole->body), md5);

    // Every download is recorded with its query.
    const json rec = service_->control("recorded", {{"path", "download/morvik32_17121990.exe"}});
    ASSERT_EQ(rec["requests"].size(), 4u);
    EXPECT_EQ(rec["requests"][3]["query"], "1700000000");

    // Unknown modes are refused; a reset serves normally again.
    EXPECT_TRUE(service_->control("update/download", {{"mode", "slow"}}).contains("error"));
    service_->control("update/download", {{"mode", "corrupt"}});
    service_->control("reset");
    service_->control("update", {{"force", 1}, {"versionCode", 17121990}, {"size_bytes", 100000}});
    auto after = http.Get(path.c_str());
    ASSERT_TRUE(after);
    EXPECT_EQ(md5Hex(after->body), md5);
}

} // namespace
} // namespace servicetest
