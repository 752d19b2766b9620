#pragma once
// Points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at a fresh temporary folder
// for the lifetime of the object and restores them afterwards.
//
// The client's settings file and message store stay open at the folder of
// the first environment they ran in, for the whole program, and write there
// in later tests. Tests that bring them up take the program's data home
// instead: one folder made on first use and removed when the program ends,
// so no write lands in a folder that is already gone.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace testsupport {

class TempEnv
{
public:
    enum class DataHome
    {
        PerTest,
        Program,
    };

    explicit TempEnv(DataHome data = DataHome::PerTest);
    ~TempEnv();

    bool isValid() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    QString dataHome() const { return dataHome_; }
    QString runtimeDir() const { return dir_.path() + "/run"; }
    // The folder the client keeps its files in ("MORVIK" under the data home).
    QString appDataDir() const { return dataHome() + "/MORVIK"; }

    void set(const char* name, const QByteArray& value);

private:
    QTemporaryDir dir_;
    QString dataHome_;
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
};

} // namespace testsupport
