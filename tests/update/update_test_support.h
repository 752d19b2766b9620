#pragma once
// Shared by the update tests: the stand-in service with service.ini pointing
// at it, a log catcher, and waiting with the event loop running.
#include "wait_for.h"
#include "foundation/service_config.h"
#include "standin_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <functional>

namespace updatetest {

// Every log line of the process, from any thread.
class LogCatcher
{
public:
    LogCatcher()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCatcher::handle);
    }
    ~LogCatcher()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    bool has(const QString& part) const { return !lines().filter(part).isEmpty(); }
    int count(const QString& part) const { return lines().filter(part).size(); }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }

private:
    static LogCatcher*& current()
    {
        static LogCatcher* catcher = nullptr;
        return catcher;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (LogCatcher* c = current()) {
            {
                QMutexLocker lock(&c->mutex_);
                c->lines_ << text;
            }
            if (c->previous_)
                c->previous_(type, context, text);
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// The stand-in service, with the client's service.ini (the test's own,
// named by MORVIK_SERVICE_INI) pointing at it.
struct ServiceSetup
{
    ServiceSetup()
    {
        QSettings s(QFile::decodeName(qgetenv("MORVIK_SERVICE_INI")), QSettings::IniFormat);
        s.setValue("api/base", service.baseUrl());
        s.sync();
        util::service::reload();
    }

    // Requests the service saw for a path (raw query texts).
    QStringList queriesOf(const std::string& path)
    {
        QStringList out;
        const auto rec = service.control("recorded", {{"path", path}});
        for (const auto& r : rec.value("requests", nlohmann::json::array()))
            out << QString::fromStdString(r.value("query", ""));
        return out;
    }

    testsupport::StandinService service;
};

} // namespace updatetest
