#include "platform/process.h"

#include <QProcess>
#include <QString>

namespace platform::process {

bool start(const std::string& exe, const std::string& argument)
{
    return QProcess::startDetached(QString::fromStdString(exe), {QString::fromStdString(argument)});
}

} // namespace platform::process
