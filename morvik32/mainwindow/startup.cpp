/*
 * Start-up steps that run around the application object. They wake a companion micro-client, take
 * a single-instance lock, pass restore requests between instances, pick DPI awareness from a saved
 * setting, install the crash reporter, prune and mark the log files and substitute CJK fonts.
 * takeInstanceMutex stores the lock's note and its failure in file-level globals, which
 * instanceLockFailed, refuseToStart and logInstanceLockNote read later, so it must run before
 * them. The note is kept because the log may not be installed yet when the lock is taken.
 * applyScreenScaling reads the interfacezoom flag that askScreenScaling may set, so the question
 * comes first.
 */
#include "startup.h"

#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/crash.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/win_utils.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/prompt.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QTextStream>
#include <QThread>

#include <memory>

namespace morvik::startup {

bool notifyMicroClient()
{
    // The 100 ms pause and the true result happen only when the notification went through; a
    // failed notification returns false at once.
    if (!platform::instance::notify_micro_client(kMicroClientName, kMicroClientTitle, kMicroClientMessage, 100))
        return false;
    QThread::msleep(100);
    return true;
}

namespace {
// Outcome of the last takeInstanceMutex call, kept so it can be reported once logging is set up.
std::string g_lock_note;
bool g_lock_failed = false;
} // namespace

bool takeInstanceMutex(const char* name)
{
    // Held for the life of the process, like the mutex it stands for.
    static std::unique_ptr<platform::instance::InstanceLock> lock;
    using Outcome = platform::instance::InstanceLock::Outcome;
    auto candidate = std::make_unique<platform::instance::InstanceLock>(name);
    // Only an Acquired lock is moved into the static holder; for HeldByAnother and Failed the
    // candidate is destroyed when the function returns.
    const Outcome outcome = candidate->try_acquire();
    g_lock_note = candidate->note();
    // Both globals are overwritten on every call, whatever the outcome.
    g_lock_failed = outcome == Outcome::Failed;
    // Failed also returns false, so the caller must ask instanceLockFailed to tell it apart from a
    // taken lock.
    if (outcome == Outcome::HeldByAnother)
        return true;
    if (outcome == Outcome::Acquired)
        lock = std::move(candidate);
    return false;
}

bool instanceLockFailed() { return g_lock_failed; }

int refuseToStart()
{
    // The handler is installed here so the message reaches the log even when the refusal comes
    // before the usual log setup.
    qInstallMessageHandler(util::log::message_handler);
    qCritical().noquote() << "cannot start: no private folder for the single-instance lock:"
                          << QString::fromStdString(g_lock_note);
    return kExitCannotStart;
}

void logInstanceLockNote()
{
    if (!g_lock_note.empty())
        qWarning().noquote() << "single-instance lock:" << QString::fromStdString(g_lock_note);
}

void restoreRunningInstance(const char* name)
{
    platform::instance::request_restore(name);
}

void listenForRestore(const char* name, std::function<void()> on_restore)
{
    // A second call replaces and destroys the earlier listener; the last one lives until the
    // process ends.
    static std::unique_ptr<platform::instance::RestoreListener> listener;
    listener = std::make_unique<platform::instance::RestoreListener>(name, std::move(on_restore));
}

void askScreenScaling(const std::function<bool()>& ask)
{
    auto* s = util::config::setting::instance();
    // Asks only while the one-time flag is still set and the screen is really scaled.
    if (!s->interfacezoomTips || !util::win::is_screen_scaled())
        return;
    // The flag is cleared before asking and saved together with the answer, so the question is
    // shown only once.
    s->interfacezoomTips = false;
    const bool ok = ask ? ask()
                        : platform::prompt::ask_ok_cancel(
                              "Quillora", "检测到您的系统设置了屏幕缩放，\n是否让Quillora跟随系统缩放呢？\n\n"
                                          "你也可以通过【设置】-【屏幕缩放】来随时修改");
    s->interfacezoom = ok;
    s->save();
    util::config::settings().sync();
}

void applyScreenScaling()
{
    // With interfacezoom off the program becomes per-monitor DPI aware; with it on, DPI unaware.
    // Each branch tries the thread-level call first and falls back to the process-level call when
    // that one reports failure.
    if (!util::config::setting::instance()->interfacezoom) {
        if (!util::win::set_thread_per_monitor_dpi_aware())
            util::win::set_process_per_monitor_dpi_aware();
    } else {
        if (!util::win::set_thread_dpi_unaware())
            util::win::set_process_dpi_unaware();
    }
}

bool installCrashHandler()
{
    // A failed init leaves installed false, so a later call tries again; a success is never
    // repeated.
    static bool installed = false;
    if (installed)
        return true;
    const QString path = QString::fromLocal8Bit(util::path::dumps_dir().toLocal8Bit());
    installed = korrin::crash::reporter::instance().init(path);
    if (!installed)
        qWarning() << "initialize crash handler failed...";
    return installed;
}

void logCrashHandlerNote()
{
    const QString why = korrin::crash::Handler::instance().refusal();
    if (!why.isEmpty())
        qWarning().noquote() << "initialize crash handler failed..." << why;
}

int pruneLogs(const QString& dir_path, const QDateTime& now, int max_days,
              const std::function<QDateTime(const QFileInfo&)>& created_of)
{
    QDir dir(dir_path);
    int removed = 0;
    for (const QFileInfo& info : dir.entryInfoList()) {
        QDateTime created;
        if (created_of) {
            // Injected reader, for tests; otherwise the birth time, falling back to the last
            // modification when the file system gives no birth time.
            created = created_of(info);
        } else {
            created = info.birthTime();
            if (!created.isValid())
                created = info.lastModified();
        }
        // The age must be strictly more than max_days: with 10, a file 10 days before now stays
        // and one 11 days before is removed. Entries that cannot be removed are not counted.
        if (created.daysTo(now) > max_days && dir.remove(info.fileName()))
            ++removed;
    }
    return removed;
}

bool writeStartBanner(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Often the day's first writer: the log is the owner's alone.
    platform::paths::make_private(QFile::encodeName(path).toStdString(), false);
    const QByteArray dashes(75, '-');
    // Three CRLF breaks, then 75 dashes on each side of the marker.
    file.write("\r\n\r\n\r\n" + dashes + "New instance" + dashes + "\r\n");
    file.close();
    return true;
}

void logBuildInfo()
{
    qDebug() << "=============== metainfo ===============";
    qDebug() << "ULK_VERSION_CODE : " << util::build::kVersionCode;
    qDebug() << "ULK_VERSION_NAME : " << util::build::kVersionName;
    qDebug() << "ULK_BRANCH_NAME  : " << util::build::kBranchName;
    qDebug() << "ULK_COMMIT_ID    : " << util::build::commit_id();
    qDebug() << "ULK_CHANNEL_NAME : " << util::build::kChannelName;
    qDebug() << "=============== metainfo ===============";
}

void substituteFonts()
{
    const QStringList candidates = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("Droid Sans Fallback")};
    const QStringList installed = QFontDatabase().families();
    QStringList found;
    for (const QString& family : candidates)
        if (installed.contains(family))
            found << family;
    // With no candidate installed, nothing is substituted.
    if (found.isEmpty())
        return;
    // Both the Latin and the Chinese family name of the Windows UI font map onto the fonts found,
    // in candidate order.
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), found);
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), found);
}

} // namespace morvik::startup
