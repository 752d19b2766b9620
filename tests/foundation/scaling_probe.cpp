// Applies the stored answer to the scaling question the way start-up does,
// then creates the application and prints the device pixel ratio it got.
#include "foundation/config.h"
#include "mainwindow/startup.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // "follow" = follow the system's scaling, "none" = no scaling.
    util::config::setting::instance()->interfacezoom = !std::strcmp(argv[1], "follow");
    morvik::startup::applyScreenScaling();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(100, 100);
    window.show();
    std::printf("%g", window.devicePixelRatioF());
    return 0;
}
