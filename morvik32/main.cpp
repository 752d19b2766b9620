// Entry of the client: single instance, scaling mode, crash capture, log,
// then the application and its main window.
#include "api/http/transport.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "mainwindow/EventFilter.h"
#include "mainwindow/FirstPaint.h"
#include "mainwindow/ULKMainDialog.h"
#include "windows/Compositor.h"
#include "windows/ToyInformation.h"
#include "mainwindow/startup.h"
#include "platform/os.h"
#include "resources/morvik_resources.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QMetaType>
#include <QPointer>

using namespace morvik::startup;

int main(int argc, char* argv[])
{
    notifyMicroClient();
    if (takeInstanceMutex(kInstanceName)) {
        restoreRunningInstance(kInstanceName);
        return kExitAnotherInstance;
    }
    if (instanceLockFailed())
        return refuseToStart();
    // Set before any thread exists: some thirty mostly idle threads need
    // not keep a pool of freed memory each.
    platform::os::limit_allocator_arenas(2);
    askScreenScaling();
    applyScreenScaling();
    installCrashHandler();
    qInstallMessageHandler(util::log::message_handler);
    pruneLogs(util::path::log_dir(), QDateTime::currentDateTime());
    writeStartBanner(util::log::file_for(QDate::currentDate()));
    logBuildInfo();
    logInstanceLockNote();
    logCrashHandlerNote();

    // Only the web pages draw through GL: until the first one opens, windows
    // are plain raster ones and no GL driver is loaded for them. The GL
    // context they share with the widgets is made when the first page opens.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    morvik_init_resources();
    substituteFonts();
    // Translucent windows keep their look on a desktop without a compositor.
    TranslucentFallback::install();

    qRegisterMetaType<Catcher>("Catcher");
    qRegisterMetaType<ToyInformation>("ToyInformation");

    // What the first picture does not need waits for it.
    ULKMainDialog::setSetUpAfterFirstPaint(true);
    ULKMainDialog* window = ULKMainDialog::instance();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Quillora"));
    // Every size of the icon goes to the X server with the window, which
    // costs more than the rest of its creation; the first picture does not
    // need it.
    morvik::startup::afterFirstPaint(window, [window] {
        window->setWindowIcon(QIcon(QStringLiteral(":/mw/images/mw/logo.ico")));
    });
    window->initSubAreas();
    listenForRestore(kInstanceName, [window = QPointer<ULKMainDialog>(window)] {
        if (!window)
            return;
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
    window->show();
    // The comment overlay is a window of its own over the video, empty
    // until a room is entered.
    morvik::startup::afterFirstPaint(window, [window] { window->placeOverlay(); });
    // Keyboard steering sees every key event of the application first.
    app.installEventFilter(new EventFilter(window, window));

    const int code = app.exec();
    web::http::shutdown();
    return code;
}
