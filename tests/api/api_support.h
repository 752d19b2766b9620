#pragma once
// Shared pieces of the API tests: an event pump, a service.ini of the test's
// own, and the stand-in service fixture.
#include "foundation/service_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "wait_for.h"

#include <functional>
#include <map>
#include <string>

namespace apitest {

// Runs the GUI thread's event loop until pred() holds or the time is up.
inline bool pump_until(const std::function<bool()>& pred, int timeout_ms = 5000)
{
    return waitFor(pred, timeout_ms);
}

// Runs the event loop for a while (to see that nothing more arrives).
inline void pump_for(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Writes the keys into the service.ini the process reads and makes it read
// the file again. Without MORVIK_SERVICE_INI (a run by hand) a temporary
// file is used.
inline void write_service_ini(const std::map<std::string, std::string>& values)
{
    if (qEnvironmentVariableIsEmpty("MORVIK_SERVICE_INI")) {
        static QTemporaryDir dir;
        qputenv("MORVIK_SERVICE_INI", (dir.path() + "/service.ini").toLocal8Bit());
    }
    {
        QSettings ini(util::service::file_path(), QSettings::IniFormat);
        ini.clear();
        for (const auto& [key, value] : values)
            ini.setValue(QString::fromStdString(key), QString::fromStdString(value));
        ini.sync();
    }
    util::service::reload();
}

// Points the API, avatar and image bases at a server root ("http://h:p/").
inline void point_service_at(const std::string& root)
{
    write_service_ini({{"api/base", root}, {"hosts/avatar", root + "avatar/"}, {"hosts/image", root + "image/"}});
}

} // namespace apitest
