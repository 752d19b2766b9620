// The crash dialog program, started by the client's crash reporter with the
// crash-dialog token.
#include "CrashDlg.h"
#include "ferrolet.h"
#include "ferrolet_resources.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (!isSingleInstance())
        return 1;
    fixAppCompatDpiLayer();
    setProcessDpiUnaware();
    QApplication app(argc, argv);
    ferrolet_init_resources();
    const bool launched = isLaunchedByMainProgram(argc, argv);
    int code = 0;
    {
        CrashDlg dialog(launched);
        dialog.show();
        code = app.exec();
    }
    ferrolet_cleanup_resources();
    return code;
}
