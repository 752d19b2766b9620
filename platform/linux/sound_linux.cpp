#include "platform/sound.h"
#include "platform/linux/sound_places.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::sound {
namespace {

// A server listens at `path`: it accepts, or its queue is full for now.
bool answers(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                           errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return connected;
}

// A playback device this user may write to.
bool hasPlaybackDevice(const std::string& dir)
{
    static const QRegularExpression playback(QStringLiteral("^pcmC\\d+D\\d+p$"));
    const QDir devices(QString::fromStdString(dir));
    for (const QString& name : devices.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (playback.match(name).hasMatch() &&
            ::access(QFile::encodeName(devices.filePath(name)).constData(), W_OK) == 0)
            return true;
    return false;
}

} // namespace

Places session_places()
{
    // Qt's reading of the environment is guarded against Qt's own changes
    // of it on other threads.
    Places places;
    places.pulseServerSet = qEnvironmentVariableIsSet("PULSE_SERVER") && !qEnvironmentVariableIsEmpty("PULSE_SERVER");
    places.pulseServer = qEnvironmentVariable("PULSE_SERVER").toStdString();
    places.runtimeDir = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR")).toStdString();
    return places;
}

bool output_available(const Places& places, std::string* why)
{
    std::string looked;
    if (places.pulseServerSet) {
        // Entries apart by blanks, each perhaps for one machine only
        // ("{machine id}" first): a local socket by path, else a server on
        // the network, taken at the word of whoever named it.
        const QStringList entries =
            QString::fromStdString(places.pulseServer).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (QString entry : entries) {
            if (entry.startsWith('{') && entry.contains('}'))
                entry = entry.mid(entry.indexOf('}') + 1);
            if (entry.startsWith(QLatin1String("unix:")))
                entry = entry.mid(5);
            else if (!entry.startsWith('/'))
                return true;
            if (answers(QFile::encodeName(entry).toStdString()))
                return true;
        }
        looked = "no sound server answers at PULSE_SERVER (" + places.pulseServer + ")";
    } else {
        std::string session;
        if (!places.runtimeDir.empty()) {
            session = places.runtimeDir + "/pulse/native";
            if (answers(session))
                return true;
        }
        if (answers(places.systemServer))
            return true;
        looked = "no sound server answers at " + (session.empty() ? std::string() : session + " or ") +
                 places.systemServer;
    }
    if (hasPlaybackDevice(places.deviceDir))
        return true;
    if (why)
        *why = looked + ", and there is no sound device in " + places.deviceDir;
    return false;
}

bool output_available(std::string* why)
{
    return output_available(session_places(), why);
}

} // namespace platform::sound
