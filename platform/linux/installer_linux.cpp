#include "platform/installer.h"

#include <QDebug>
#include <QString>

namespace platform::installer {

// The service offers a Windows installer; this system cannot run it, so
// the hand-over only leaves a trace in the log.
bool start(const std::string& path, const std::string& argument, const std::string& working_dir)
{
    qWarning().noquote() << "installer not started (a Windows program):" << QString::fromStdString(path)
                      << QString::fromStdString(argument) << "in" << QString::fromStdString(working_dir);
    return false;
}

} // namespace platform::installer
