/*
 * Looks up service settings by key: values read from an INI file win, and the built-in table
 * supplies any key the file lacks. The file is read once, lazily, on the first value() call, under
 * one mutex shared with reload(). reload() only drops what was read, so the next value() reads the
 * file again.
 */
#include "service_config.h"

#include "paths.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>

namespace util::service {
namespace {

const QHash<QString, QString>& defaults()
{
    // Keys are the "group/name" strings QSettings::allKeys reports for an INI file, so an [api]
    // section's base= entry replaces the kApiBase row.
    static const QHash<QString, QString> table = {
        {kApiBase, "http://127.0.0.1:18080/"},
        {kApiDebug, "1"},
        {kDeviceSalt, "kq47!@^(p+=b93"},
        {kPageHost, "http://127.0.0.1:18080/"},
        {kAvatarBase, "http://127.0.0.1:18080/avatar/"},
        {kImageBase, "http://127.0.0.1:18080/image/"},
        {kUploadUrl, "http://127.0.0.1:18080/other/File/upload"},
        {kCrashSignKey, "QK47RTM28-5WX63PB91Hqaz-m4kt-r7v36e"},
        {kVideoAuthAddress, "https://openauth.video.local"},
        {kVideoPlatformAddress, "https://open.video.local"},
        {kVideoAppKey, "a4e6fb4c7c95942bd9edb8ed3547ff5b"},
        {kIdentityKey, "morvik32-device-identity-v1"},
        {kServiceHost, "http://127.0.0.1:18080/"},
        {kServiceAccount, "8d41c07be25f4a3996e0b1c8d7f2a653"},
        {kImAppKey, "3cdb3aca3bb4d2127ada01e833c8c2cf"},
        {kImDatabaseKey, "PLXQ_DBK"},
        {kHomePage, "http://127.0.0.1:18080/"},
    };
    return table;
}

QMutex g_mutex;
bool g_loaded = false;
QHash<QString, QString> g_values;

void load_locked()
{
    g_values.clear();
    const QString path = file_path();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QSettings ini(path, QSettings::IniFormat);
        for (const QString& key : ini.allKeys())
            g_values.insert(key, ini.value(key).toString());
    }
    // Marked loaded even when there is no file, so a missing file is not looked for again until
    // reload().
    g_loaded = true;
}

} // namespace

QString file_path()
{
    // The environment variable comes before the file beside the executable and is read again at
    // every load; an unknown executable folder gives an empty path, and load_locked then reads
    // nothing.
    const QByteArray env = qgetenv("MORVIK_SERVICE_INI");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString dir = QString::fromStdString(util::path::exe_dir());
    return dir.isEmpty() ? QString() : dir + "/service.ini";
}

QString value(const QString& key)
{
    QMutexLocker lock(&g_mutex);
    if (!g_loaded)
        load_locked();
    auto it = g_values.constFind(key);
    if (it != g_values.constEnd())
        return *it;
    // A key in neither the file nor the table gives an empty string.
    return defaults().value(key);
}

void reload()
{
    QMutexLocker lock(&g_mutex);
    g_loaded = false;
    g_values.clear();
}

} // namespace util::service
