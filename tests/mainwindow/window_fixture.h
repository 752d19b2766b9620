#pragma once
// The main window against the stand-in service, for the window tests.
#include "wait_for.h"
#include "foundation/service_config.h"
#include "resources/morvik_resources.h"
#include "standin_service.h"
#include "temp_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

class ServiceWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        morvik_init_resources();
        ASSERT_TRUE(service.isRunning()) << service.errorOutput().toStdString();
        const QString ini = env.root() + "/service.ini";
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", service.baseUrl());
        s.setValue("hosts/page", service.baseUrl());
        s.setValue("hosts/avatar", service.baseUrl() + "avatar/");
        s.setValue("hosts/image", service.baseUrl() + "image/");
        // The file is flushed here so that the reload below reads these values.
        s.sync();
        env.set("MORVIK_SERVICE_INI", QFile::encodeName(ini));
        util::service::reload();
    }

    testsupport::TempEnv env{testsupport::TempEnv::DataHome::Program};
    testsupport::StandinService service;
};
