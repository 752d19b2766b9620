/*
 * Points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR into temporary directories for the life of a
 * TempEnv. The first set of each variable saves its prior value, and the destructor restores each
 * one or unsets it if it was unset before. The data home lies either below the object's own
 * directory or in one directory shared by the whole program.
 */
#include "temp_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace testsupport {

namespace {

QString programDataHome()
{
    // Destroyed after main returns, when nothing of the client writes any more.
    static QTemporaryDir dir(QDir::tempPath() + "/" + QCoreApplication::applicationName() + "-data-XXXXXX");
    return dir.path();
}

} // namespace

TempEnv::TempEnv(DataHome data)
    : dataHome_(data == DataHome::Program ? programDataHome() : dir_.path() + "/data")
{
    QDir().mkpath(dir_.path() + "/home");
    QDir().mkpath(dataHome());
    QDir().mkpath(runtimeDir());
    // The runtime directory is readable, writable and searchable by its owner only.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("HOME", QFile::encodeName(dir_.path() + "/home"));
    set("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    set("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
}

TempEnv::~TempEnv()
{
    for (const auto& [name, old] : saved_) {
        if (old.first)
            qputenv(name.constData(), old.second);
        else
            qunsetenv(name.constData());
    }
}

void TempEnv::set(const char* name, const QByteArray& value)
{
    // Only the first set of a name saves its value, so setting it again still restores the value
    // from before the TempEnv.
    if (saved_.find(name) == saved_.end())
        saved_[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value);
}

} // namespace testsupport
