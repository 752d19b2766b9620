/*
 * Single-instance support built on the private runtime folder from paths::runtime_dir. A QLockFile
 * at "<name>.lock" decides which start is first. A local server at "<name>.sock" lets later starts
 * ask the first one to restore itself. notify_micro_client sends one integer to a server named by
 * the window class. All paths share that one folder, and with no folder every call fails. The lock
 * must be held before a RestoreListener is made, because the listener removes any socket file
 * already at its path.
 */
#include "platform/instance.h"
#include "platform/linux/runtime.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QThread>

namespace platform::instance {
namespace {

// Returns an empty QString when there is no runtime folder, and every caller treats that as
// failure.
QString socket_path(const std::string& name)
{
    const std::string dir = paths::runtime_dir();
    if (dir.empty())
        return {};
    return QString::fromStdString(dir) + "/" + QString::fromStdString(name);
}

} // namespace

// Linux has no window titles to match: the server's name alone finds it.
bool notify_micro_client(const std::string& window_class, const std::string&, int message, int timeout_ms)
{
    // The window class is the socket name itself, with no ".sock" suffix, unlike the restore
    // socket.
    const QString path = socket_path(window_class);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // QDataStream writes the qint32 as four big-endian bytes by default.
    out << qint32(message);
    socket.write(data);
    // True once the bytes leave within the timeout, which does not mean the server has read them.
    const bool ok = socket.waitForBytesWritten(timeout_ms);
    socket.disconnectFromServer();
    return ok;
}

// path stays empty without a runtime folder; note gathers the reasons; lock is null until
// try_acquire, and is reset when taking it fails.
struct InstanceLock::Impl
{
    QString path;
    std::string note;
    std::unique_ptr<QLockFile> lock;
};

InstanceLock::InstanceLock(const std::string& name) : d(new Impl)
{
    // runtime_dir fills note with why it chose a fallback folder, if it did.
    const std::string dir = paths::runtime_dir(&d->note);
    if (!dir.empty())
        d->path = QString::fromStdString(dir) + "/" + QString::fromStdString(name) + ".lock";
}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::try_acquire()
{
    if (d->path.isEmpty())
        return Outcome::Failed;
    // Each call makes a new lock object, replacing any from an earlier call.
    d->lock = std::make_unique<QLockFile>(d->path);
    // A lock left by a dead process is taken over at once.
    d->lock->setStaleLockTime(0);
    // A timeout of 0 means a single attempt with no waiting.
    if (d->lock->tryLock(0))
        return Outcome::Acquired;
    // The folder is private to this user, so a lock held by a live process
    // is another instance of ours; anything else is a failure, never that.
    if (d->lock->error() == QLockFile::LockFailedError)
        return Outcome::HeldByAnother;
    // Reasons are joined with "; " after whatever runtime_dir already noted.
    const std::string why = d->lock->error() == QLockFile::PermissionError ? "permission denied" : "unknown error";
    d->note += (d->note.empty() ? "" : "; ") + std::string("cannot create the lock ") +
               QFile::encodeName(d->path).toStdString() + " (" + why + ")";
    d->lock.reset();
    return Outcome::Failed;
}

bool InstanceLock::acquire(bool error_means_first)
{
    // Only Failed defers to error_means_first; for example, Failed with true lets this start run
    // as the first instance.
    switch (try_acquire()) {
    case Outcome::Acquired: return true;
    case Outcome::HeldByAnother: return false;
    case Outcome::Failed: break;
    }
    return error_means_first;
}

const std::string& InstanceLock::note() const { return d->note; }

bool request_restore(const std::string& name)
{
    const QString path = socket_path(name);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    // This is the socket RestoreListener listens on, next to the "<name>.lock" file.
    socket.connectToServer(path + ".sock");
    if (!socket.waitForConnected(500))
        return false;
    // The listener checks only that the data starts with "restore".
    socket.write("restore\n");
    const bool ok = socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return ok;
}

struct RestoreListener::Impl
{
    QLocalServer server;
    std::function<void()> on_restore;
};

RestoreListener::RestoreListener(const std::string& name, std::function<void()> on_restore)
    : d(new Impl)
{
    d->on_restore = std::move(on_restore);
    const QString path = socket_path(name);
    if (path.isEmpty())
        return;
    const QString full = path + ".sock";
    // Only the lock holder gets here, so a socket file left over is stale.
    QLocalServer::removeServer(full);
    // Only this user may connect.
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    // On failure listening() stays false and no restore request is ever seen.
    if (!d->server.listen(full))
        return;
    Impl* impl = d.get();
    // The server is the context, so these handlers go away with Impl; that is why capturing the
    // raw impl pointer holds.
    QObject::connect(&d->server, &QLocalServer::newConnection, &d->server, [impl] {
        while (QLocalSocket* s = impl->server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [impl, s] {
                // Only the first batch of data is looked at; the connection is then closed from
                // this end.
                const QByteArray line = s->readAll();
                if (line.startsWith("restore") && impl->on_restore)
                    impl->on_restore();
                s->disconnectFromServer();
            });
            // Each accepted socket frees itself once it disconnects.
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

RestoreListener::~RestoreListener() = default;

bool RestoreListener::listening() const { return d->server.isListening(); }

} // namespace platform::instance
