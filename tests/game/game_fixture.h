#pragma once
// The stand-in service for the game tests: service.ini points the client
// at it, the demo player is signed in, sounds go to a list, toasts are
// read from the one shown.
#include "wait_for.h"
#include "api/current_user.h"
#include "api/game/game.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "mainwindow/GameSound.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"
#include "windows/Toast.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gametest {

// The same sid is passed to the service at start and set in the session in SetUp, so both sides
// hold one value.
constexpr const char* kDemoSid = "demo-sid-game-0001";
constexpr int kDemoUid = 10001;

// The condition is never true, so this spends the whole ms inside waitFor.
inline void pumpFor(int ms)
{
    waitFor([] { return false; }, ms);
}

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
        morvik_init_resources();
        // A service that failed to start fails every test, and the failure shows the service's
        // error output.
        ASSERT_TRUE(service_->isRunning()) << service_->errorOutput().toStdString();
        control("reset");
        const QString ini = env.root() + "/service.ini";
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", service_->baseUrl());
        s.setValue("hosts/avatar", service_->baseUrl() + "avatar/");
        s.setValue("hosts/image", service_->baseUrl() + "image/");
        // Synced before the variable is set and reload runs, so the file is complete on disk when
        // it is read.
        s.sync();
        env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
        util::session::instance().set_sid(kDemoSid);
        web::korrin::model::user me;
        me.uid = kDemoUid;
        me.no = "10001";
        me.nickname_ = "小明同学";
        me.portrait = service_->baseUrl().toStdString() + "avatar/portrait/10001.png";
        web::korrin::api::current_user::set(me);
        // The singleton outlives each test, so it is released first. Its poll interval is then
        // shortened to 30 ms; TearDown sets it back to 1000 ms.
        game()->release();
        game()->set_poll_interval(std::chrono::milliseconds(30));
        sound::resetTimestamps();
        sound::setPlayer([this](const QUrl& url) { sounds.push_back(url.fileName().toStdString()); });
        Toast::forgetLast();
    }
    void TearDown() override
    {
        game()->release();
        game()->set_poll_interval(std::chrono::milliseconds(1000));
        // Lets one short poll interval of events pass after the release, before the player,
        // session and user are cleared.
        pumpFor(30);
        sound::setPlayer(nullptr);
        util::session::instance().set_sid("");
        web::korrin::api::current_user::set(web::korrin::model::user());
    }

    static web::korrin::api::qt::game* game() { return web::korrin::api::qt::game::instance(); }
    nlohmann::json control(const std::string& what, const nlohmann::json& body = nlohmann::json::object())
    {
        return service_->control(what, body);
    }
    // A fatal assertion here returns only from script itself; the calling test goes on running.
    void script(const nlohmann::json& rule) { ASSERT_FALSE(control("script", rule).contains("error")); }
    std::vector<nlohmann::json> recorded(const std::string& path)
    {
        std::vector<nlohmann::json> out;
        const nlohmann::json all = control("recorded");
        // Keeps the requests whose path matches exactly, in the order the service gives them.
        for (const auto& r : all["requests"])
            if (r.value("path", std::string()) == path)
                out.push_back(r);
        return out;
    }
    // Empty when no toast is showing.
    static QString toastText() { return Toast::current() ? Toast::current()->text() : QString(); }

    static testsupport::StandinService* service_;
    testsupport::TempEnv env{testsupport::TempEnv::DataHome::Program};
    std::vector<std::string> sounds;
};

// An inline static member, so every test file can include this header without duplicate
// definitions.
inline testsupport::StandinService* ServiceTest::service_ = nullptr;

} // namespace gametest
