// The baseline of scripts/measure_web: a bare QWebEngineView, set up as Qt
// documents it, that a click on its one button opens in a frameless window
// named "Dialog" with the view where the client's log-in dialog has it, and
// loads the address given.
//   morvik_bare_web URL
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QWebEngineView>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    QPushButton button(QStringLiteral("登录"));
    button.setWindowTitle(QStringLiteral("bare-web"));
    button.setGeometry(100, 100, 220, 120);
    QDialog* dialog = nullptr;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        delete dialog;
        dialog = new QDialog(&button, Qt::Dialog | Qt::FramelessWindowHint);
        dialog->setWindowTitle(QStringLiteral("Dialog"));
        dialog->resize(657, 640);
        auto* view = new QWebEngineView(dialog);
        view->setGeometry(53, 45, 540, 530);
        view->load(url);
        dialog->show();
    });
    button.show();
    return app.exec();
}
