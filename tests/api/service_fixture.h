#pragma once
// One stand-in service per test suite, reset before every test; service.ini
// points the client's API and picture bases at it.
#include "api/current_user.h"
#include "api/http/transport.h"
#include "api_support.h"
#include "foundation/session.h"
#include "standin_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace apitest {

// The same text is passed to the service at start and set as the client's session id in every
// SetUp.
constexpr const char* kDemoSid = "demo-sid-api-0001";
constexpr int kDemoUid = 10001;

class ServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        web::http::global_init();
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
        ASSERT_TRUE(service_->isRunning()) << service_->errorOutput().toStdString();
        // Any reply other than exactly {"ok":true} fails the test, so no scripted or recorded
        // state carries over from the test before.
        ASSERT_EQ(service_->control("reset"), nlohmann::json({{"ok", true}}));
        root_ = service_->baseUrl().toStdString();
        point_service_at(root_);
        util::session::instance().set_sid(kDemoSid);
        web::korrin::api::current_user::set(web::korrin::model::user());
    }
    // Leaves an empty session id behind so later tests start without one.
    void TearDown() override { util::session::instance().set_sid(""); }

    nlohmann::json control(const std::string& what, const nlohmann::json& body = nlohmann::json::object())
    {
        return service_->control(what, body);
    }
    // Scripts the next `count` replies of an API path.
    void script(nlohmann::json rule) { ASSERT_FALSE(control("script", rule).contains("error")) << rule.dump(); }

    // Requests the service saw for one path (relative, no query), in order.
    std::vector<nlohmann::json> recorded(const std::string& path)
    {
        std::vector<nlohmann::json> out;
        const nlohmann::json all = control("recorded");
        // A path matches with or without a leading slash: "user/info/get" picks both
        // "user/info/get" and "/user/info/get".
        for (const auto& r : all["requests"])
            if (r.value("path", std::string()) == path || r.value("path", std::string()) == "/" + path)
                out.push_back(r);
        return out;
    }
    nlohmann::json steering() { return control("recorded")["steering"]; }

    static testsupport::StandinService* service_;
    std::string root_;
};

// An inline definition, so every test file that includes this header shares the one pointer.
inline testsupport::StandinService* ServiceTest::service_ = nullptr;

} // namespace apitest
