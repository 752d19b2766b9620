#include "crash.h"

#include "build_info.h"
#include "crash_capture.h"
#include "crash_upload.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "win_utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace korrin::crash {

const char16_t crashDialogToken[] = u"skutom-dyzpn-ajffzl-{PO7H01BR-672H-3736-6TO7-66FNR34W31U6}";

QString crash_dialog_token()
{
    return QString::fromUtf16(crashDialogToken);
}

namespace {

// The client's callback. It runs in the crash reporter, a healthy process:
// logging, networking and starting a program are all safe there.
class HandlerCallback final : public Handler::Callback
{
public:
    bool on_minidump(const QString& dump_dir, const QString& dump_id, bool succeeded) override
    {
        if (!succeeded) {
            std::string why;
            if (!platform::files::is_private_dir(QFile::encodeName(dump_dir).toStdString(), &why))
                qWarning().noquote() << "no crash record written: the dumps folder" << QString::fromStdString(why);
            return false;
        }
        bool ok = try_report(dump_dir, dump_id);
        if (!ok)
            ok = try_report(dump_dir, dump_id);
        qInfo("Report, ret: %s", ok ? "true" : "false");
        const QString exe = QCoreApplication::applicationDirPath() + "/" + kDialogName;
        start_process(exe, crash_dialog_token());
        return true;
    }

private:
    // The user sees the dialog whatever the upload does.
    static bool try_report(const QString& dump_dir, const QString& dump_id)
    {
        try {
            return report_dump(dump_dir, dump_id);
        } catch (...) {
            return false;
        }
    }
};

// What the record's paths must not show: the home folder as the
// environment and the account name it, each also as the system resolves it,
// longest first so that a home inside another is found first.
std::vector<std::string> home_folders()
{
    std::vector<std::string> homes;
    for (const std::string& home :
         {platform::files::home_dir_from_environment(), platform::files::home_dir_from_account()}) {
        const QString given = QFile::decodeName(QByteArray::fromStdString(home));
        if (given.isEmpty() || !QDir::isAbsolutePath(given))
            continue;
        for (const QString& form : {QDir::cleanPath(given), QFileInfo(given).canonicalFilePath()}) {
            const std::string path = QFile::encodeName(form).toStdString();
            // "/" would turn every path into "~".
            if (path.size() > 1 && path[0] == '/' && std::find(homes.begin(), homes.end(), path) == homes.end())
                homes.push_back(path);
        }
    }
    std::sort(homes.begin(), homes.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return homes;
}

} // namespace

Handler& Handler::instance()
{
    static Handler handler;
    return handler;
}

Handler::~Handler()
{
    capture::disarm();
}

bool Handler::install(const QString& dump_dir, Callback* callback)
{
    refusal_.clear();
    const QFileInfo info(dump_dir);
    if (info.exists()) {
        if (!info.isDir())
            return false;
    } else if (dump_dir.isEmpty() || !QDir().mkpath(dump_dir)) {
        return false;
    }
    const std::string dir = QFile::encodeName(QDir(dump_dir).absolutePath()).toStdString();
    platform::paths::make_private(dir, true);
    // Records go only where no one else can read or swap them.
    std::string why;
    if (!platform::files::is_private_dir(dir, &why)) {
        refusal_ = QStringLiteral("the dumps folder ") + QFile::decodeName(QByteArray::fromStdString(dir)) + " "
            + QString::fromStdString(why) + ": no crash records are written";
        return false;
    }

    capture::Setup setup;
    setup.dump_dir = dir;
    setup.dump_id = capture::new_dump_id();
    setup.reporter = util::path::exe_dir() + "/" + kReporterName;
    setup.homes = home_folders();
    setup.user = platform::files::user_name();
    if (!capture::arm(setup))
        return false;
    callback_ = callback;
    refusal_.clear();
    return true;
}

bool Handler::minidump_callback(const char16_t* dump_dir, const char16_t* dump_id, void* context, bool succeeded)
{
    const QString dir = QString::fromUtf16(dump_dir);
    const QString id = QString::fromUtf16(dump_id);
    if (context)
        return static_cast<Callback*>(context)->on_minidump(dir, id, succeeded);
    return true;
}

reporter::reporter() : callback_(std::make_unique<HandlerCallback>()) {}

reporter::~reporter() = default;

reporter& reporter::instance()
{
    static reporter r;
    return r;
}

bool reporter::init(const QString& dump_dir)
{
    return Handler::instance().install(dump_dir, callback_.get());
}

QString platform_name()
{
    return QString::fromStdString(util::win::version_name(true));
}

bool report_dump(const QString& dump_dir, const QString& dump_id)
{
    const QString app = QStringLiteral("morvik");
    const QString version = QString::fromLatin1(util::build::kVersionName) + "-"
        + QString::number(util::build::kVersionCode) + "-" + QString::fromLatin1(util::build::kChannelName);
    // Joined with "/": a backslash would be part of the file name here.
    const QString file = dump_dir + "/" + dump_id + ".dmp";
    // Someone else may have made or swapped the folder since the crash.
    std::string why;
    if (!platform::files::is_private_dir(QFile::encodeName(dump_dir).toStdString(), &why)) {
        qWarning().noquote() << "crash record not sent: the dumps folder" << QString::fromStdString(why);
        return false;
    }
    return Uploader::instance().upload(app, version, platform_name(), file);
}

bool start_process(const QString& exe, const QString& argument)
{
    return platform::process::start(QFile::encodeName(exe).toStdString(), argument.toStdString());
}

} // namespace korrin::crash
