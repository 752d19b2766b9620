/*
 * Opens an address with the desktop's default handler, through Qt.
 */
#include "platform/links.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace platform::links {

bool open(const std::string& address)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

} // namespace platform::links
