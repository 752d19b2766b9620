#pragma once
// Points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at a fresh temporary folder
// for the lifetime of the object and restores them afterwards.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace testsupport {

class TempEnv
{
public:
    TempEnv();
    ~TempEnv();

    bool isValid() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    QString dataHome() const { return dir_.path() + "/data"; }
    QString runtimeDir() const { return dir_.path() + "/run"; }
    // The folder the client keeps its files in ("MORVIK" under the data home).
    QString appDataDir() const { return dataHome() + "/MORVIK"; }

    void set(const char* name, const QByteArray& value);

private:
    QTemporaryDir dir_;
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
};

} // namespace testsupport
