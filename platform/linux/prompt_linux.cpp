#include "platform/prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <memory>

namespace platform::prompt {

bool ask_ok_cancel(const std::string& caption, const std::string& text)
{
    // Asked before the program's application object exists: a short-lived
    // one carries the box and is gone before the real one is made.
    std::unique_ptr<QApplication> app;
    int argc = 1;
    char name[] = "morvik32";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QApplication>(argc, argv);
    else if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false; // no widgets in a program without them
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace platform::prompt
