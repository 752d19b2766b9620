// Test-only program: shows the crash dialog (argv[1] "1": started by the
// client) and clicks the button named by argv[2]; prints "closed" when the
// dialog went away. Run from a folder of its own to see what a restart starts.
#include "CrashDlg.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    CrashDlg dialog(std::strcmp(argv[1], "1") == 0);
    dialog.show();
    auto* button = dialog.findChild<QPushButton*>(QString::fromUtf8(argv[2]));
    if (!button)
        return 3;
    QTimer::singleShot(0, button, &QPushButton::click);
    // A dialog that stays open is reported by the missing "closed".
    QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    app.exec();
    if (!dialog.isVisible())
        std::puts("closed");
    return 0;
}
