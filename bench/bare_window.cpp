// The yardstick for the client's start-up: a bare Qt window of the main
// window's size with a 60-item list of the same doll pictures and font,
// read from files. scripts/measure times both to their first doll picture.
// Raster windows, as the client's until its first web page: a window that
// picks a GL visual loads the GL driver (tens of MB, tens of ms), which the
// client does not, so that would flatter the client.
//
//   morvik_bare_window DOLL_FOLDER   (doll/1.png ... as the service serves them)
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QWidget>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1152, 816);
    auto* list = new QListWidget(&window);
    list->setGeometry(24, 104, 343, 656);
    list->setFrameShape(QFrame::NoFrame);
    list->setIconSize(QSize(150, 150));
    // The face the client substitutes for its "Microsoft YaHei".
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(14);
    list->setFont(font);
    for (int i = 0; i < 60; ++i) {
        const QString file = folder + QStringLiteral("/%1.png").arg(i % 12 + 1);
        list->addItem(new QListWidgetItem(QIcon(QPixmap(file)), QStringLiteral("娃娃 %1").arg(i + 1)));
    }
    window.show();
    return app.exec();
}
