// The main window's side of the updater: the start-time check, the offer of
// a waiting installer, the updater on the worker thread and the record of a
// finished download.
#include "ULKMainDialog.h"
#include "FirstPaint.h"

#include "foundation/config.h"
#include "foundation/paths.h"
#include "platform/installer.h"
#include "windows/update/ULKUpdate.h"
#include "windows/update/UpdateDialog.h"
#include "windows/update/UpdateFiles.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

void ULKMainDialog::initUpdater()
{
    // A downloaded installer waits: it is offered, and this run asks for
    // nothing new.
    if (isStartUpdateProcess())
        return;
    if (setsUpAfterFirstPaint())
        morvik::startup::afterFirstPaint(this, [this] { startUpdater(); });
    else
        QTimer::singleShot(0, this, &ULKMainDialog::startUpdater);
}

bool ULKMainDialog::isStartUpdateProcess()
{
    util::config::setting* record = util::config::setting::instance();
    const int level = update::waitingUpdateLevel(record, util::path::tmp_dir());
    if (level == 0)
        return false;
    const QString appName = record->updateAppName;
    const int versionCode = record->updateVersionCode;
    QTimer::singleShot(1000, this, [this, level, appName, versionCode] { offerUpdate(level, appName, versionCode); });
    return true;
}

void ULKMainDialog::offerUpdate(int level, const QString& appName, int versionCode)
{
    QPointer<ULKMainDialog> self(this);
    QPointer<UpdateDialog> dialog = new UpdateDialog(this, level == 2);
    dialog->exec();
    // The window (and the dialog with it) may have gone while the dialog ran.
    if (!self || !dialog)
        return;
    const bool now = dialog->updateNow;
    delete dialog;
    if (!now)
        return; // the record stays: the offer comes again at the next start
    const QString dir = util::path::tmp_dir();
    // Only the installer the updater itself wrote and checked, hashed again
    // now: it may have changed while the dialog was open.
    QString why;
    if (!update::isVerifiedInstaller(appName, dir, versionCode, &why)) {
        qWarning().noquote() << "installer refused:" << QFileInfo(appName).fileName() << why;
        update::clearWaitingUpdate(util::config::setting::instance(), dir);
        return;
    }
    platform::installer::start(appName.toStdString(), update::kInstallerArgument, dir.toStdString());
}

void ULKMainDialog::startUpdater()
{
    ULKUpdate* updater = ULKUpdate::instance();
    updater->moveToThread(&workerThread);
    connect(updater, &ULKUpdate::setInstallationProcess, this, &ULKMainDialog::onInstallationProcess,
            Qt::QueuedConnection);
    workerThread.start(QThread::InheritPriority);
    updaterRunning = true;
}

void ULKMainDialog::stopUpdater()
{
    // Only an updater that exists is told to stop: asking instance() here
    // would build one and send a version request while the window closes.
    if (updaterRunning)
        QMetaObject::invokeMethod(ULKUpdate::instance(), "closeDownload", Qt::QueuedConnection);
}

void ULKMainDialog::onInstallationProcess(int level, QString appName, int versionCode)
{
    util::config::setting* record = util::config::setting::instance();
    record->updateLevel = level;
    record->updateAppName = appName;
    record->updateVersionCode = versionCode;
    record->save();
}
