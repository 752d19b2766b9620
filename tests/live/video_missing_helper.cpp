// Starts the live-video binding with its library missing. The error box is
// the real one: a timer reports what it shows on stdout and presses OK, and
// the binding then ends the process.
#include "video/open_net_stream.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    OpenNetStream::setLibraryPath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                           : QStringLiteral("/nonexistent/libOpenNetStream.so"));
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            std::printf("BOX title=%s\nTEXT=%s\nICON=%d\nBUTTONS=%d\nMODAL=%d\n",
                        box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData(),
                        static_cast<int>(box->icon()), static_cast<int>(box->buttons().size()),
                        box->isModal() ? 1 : 0);
            std::fflush(stdout);
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            return;
        }
    });
    timer.start(50);
    OpenNetStream::instance();
    std::printf("RETURNED\n");
    return 0;
}
