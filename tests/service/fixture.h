#pragma once
// One stand-in service per test suite, reset before every test.
#include "service_client.h"
#include "standin_service.h"

#include <gtest/gtest.h>

#include <memory>

namespace servicetest {

constexpr const char* kDemoSid = "demo-sid-0001";
constexpr int kDemoUid = 10001;

class ServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        service_ = new testsupport::StandinService(testsupport::StandinService::defaultBinary(),
                                                   {QStringLiteral("--demo-sid"), QString::fromLatin1(kDemoSid)});
    }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override
    {
        // Stops the test, with the service's error output as the message, before any request goes
        // to a process that is not running.
        ASSERT_TRUE(service_->isRunning()) << service_->errorOutput().toStdString();
        // Resets so that state left by an earlier test of the suite does not leak into this one;
        // the reply must be exactly {"ok": true}.
        ASSERT_EQ(service_->control("reset"), json({{"ok", true}}));
        client_ = std::make_unique<Client>(service_->port());
    }

    // A fresh session of a player, for tests that need a second one.
    std::string login(int uid)
    {
        const json r = service_->control("login", {{"uid", uid}});
        // A reply without a sid gives an empty string, which callers check for.
        return r.value("sid", std::string());
    }
    std::string startGame(int room, const std::string& sid)
    {
        const Reply r = client_->post("game/logic/start", "id=" + std::to_string(room), sid);
        // Any nonzero code, including -999999 from a body that is not JSON, gives an empty order
        // id instead of failing here.
        return r.code() == 0 ? r.data().value("orderId", std::string()) : std::string();
    }
    Reply poll(const std::string& orderId, const std::string& sid = kDemoSid)
    {
        return client_->post("game/logic/result", "orderId=" + orderId, sid);
    }
    json events(int room, long long since = 0)
    {
        return client_->raw("GET", "/_live/barrage/events?room=" + std::to_string(room) + "&since=" + std::to_string(since)).doc;
    }

    // Defined once in test_api.cpp and owned by the suite: it is created in SetUpTestSuite and is
    // null again after TearDownTestSuite.
    static testsupport::StandinService* service_;
    std::unique_ptr<Client> client_;
};

} // namespace servicetest
