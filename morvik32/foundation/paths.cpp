/*
 * Works out the program's folders. App data, log, tmp and dumps sit under a "MORVIK" folder in the
 * platform's roaming location, while media data and the executable's path come from where the
 * executable lives. Folders are made when first asked for, one level at a time, and only newly
 * made ones are restricted to the owner.
 */
#include "paths.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>

namespace util::path {
namespace {

QString roaming()
{
    return QString::fromStdString(platform::paths::roaming_app_data());
}

// Creates one folder level with owner-only access.
void make_dir(const QString& parent, const QString& name)
{
    QDir dir(parent);
    if (!dir.exists(name)) {
        if (!dir.mkdir(name))
            return;
        // Only a folder this call made is restricted; one that already existed keeps its access,
        // and a failed mkdir leaves nothing to restrict.
        platform::paths::make_private(QFile::encodeName(dir.filePath(name)).toStdString(), true);
    }
}

QString sub_dir(const QString& name)
{
    const QString base = roaming();
    // Without a roaming folder the bare name comes back, a path relative to the working folder.
    if (base.isEmpty())
        return name;
    make_dir(base, "MORVIK");
    const QString app = QDir(base).absolutePath() + "/MORVIK";
    make_dir(app, name);
    return app + "/" + name;
}

} // namespace

QString app_data_dir()
{
    const QString base = roaming();
    if (base.isEmpty())
        return QStringLiteral("config");
    make_dir(base, "MORVIK");
    return QDir(base).absolutePath() + "/MORVIK";
}

QString log_dir() { return sub_dir(QStringLiteral("log")); }

QString tmp_dir() { return sub_dir(QStringLiteral("tmp")); }

QString media_data_dir()
{
    return QString::fromStdString(exe_dir()) + "/mediadata";
}

QString dumps_dir()
{
    const QString base = roaming();
    return QDir(base.isEmpty() ? QStringLiteral(".") : base).absolutePath() + "/MORVIK/dumps";
}

std::string exe_path() { return platform::paths::executable_path(); }

std::string exe_dir()
{
    const std::string p = exe_path();
    // Only '/' counts as a separator: "/opt/app/morvik" gives "/opt/app" here and "morvik" from
    // exe_name, and a path with no '/' gives "" here and the whole path from exe_name.
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string exe_name()
{
    const std::string p = exe_path();
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace util::path
