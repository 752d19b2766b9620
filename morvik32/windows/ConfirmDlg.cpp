#include "ConfirmDlg.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {
const char* const kButtonStyle =
    "font:500; color:#a56d1c; font-size:14px; font-family:\"Microsoft YaHei\"; background-color:transparent;"
    "border-image: url(:/confirmdialog/images/confirmdialog/btn.png);";
}

ConfirmDlg::ConfirmDlg(QWidget* parent, const QString& titleImage, int sizeKind, int buttonMode, const QString& text,
                       const QString& okText, const QString& cancelText)
    : QDialog(parent), font(QStringLiteral("Microsoft YaHei"))
{
    setObjectName("ConfirmDialog");
    setStyleSheet("#ConfirmDialog{background:transparent;}");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (sizeKind == 0 || sizeKind == 1)
        setFixedSize(420, 293);
    const int W = width();
    const int H = height();

    mainWidget = new QWidget(this);
    mainWidget->setObjectName("mainWidget");
    mainWidget->setGeometry(0, 0, W, H);
    mainWidget->setStyleSheet("#mainWidget{background-color:transparent;"
                              "border-image: url(:/confirmdialog/images/confirmdialog/mainView.png);}");

    titleWidget = new QWidget(this);
    titleWidget->setGeometry(W / 2 - 136, 0, 274, 64);
    titleWidget->setStyleSheet(
        QString("background-color:transparent;border-image: url(:/confirmdialog/images/confirmdialog/%1);")
            .arg(titleImage));

    label = new QLabel(this);
    label->setGeometry(30, 60, W - 60, 130);
    label->setFont(font);
    label->setWordWrap(true);
    label->setText(text);
    if (!text.contains("<html>")) {
        label->setStyleSheet("background-color:transparent; color:#a56d1c; font-size:14px;");
        label->setAlignment(Qt::AlignCenter);
    }

    auto makeButton = [this](const QString& caption, int x, int y) {
        auto* b = new QPushButton(caption, this);
        b->setGeometry(x, y, 137, 51);
        b->setStyleSheet(kButtonStyle);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    if (buttonMode == 0) {
        confirm = makeButton(okText, W / 2 - 167, H - 95);
        cancel = makeButton(cancelText, W / 2 + 30, H - 95);
        connect(confirm, &QPushButton::clicked, this, [this] {
            ok = true;
            close();
        });
        connect(cancel, &QPushButton::clicked, this, [this] {
            ok = false;
            close();
        });
    } else if (buttonMode == 1) {
        confirm = makeButton(okText, W / 2 - 68, H - 122);
        connect(confirm, &QPushButton::clicked, this, &QDialog::close);
    }
}

bool ConfirmDlg::question(QWidget* parent, const QString& text, const QString& titleImage, const QString& okText,
                          const QString& cancelText)
{
    ConfirmDlg dialog(parent, titleImage, 0, 0, text, okText, cancelText);
    dialog.setModal(true);
    dialog.show();
    dialog.exec();
    return dialog.ok;
}

bool ConfirmDlg::information(QWidget* parent, const QString& text, const QString& titleImage, const QString& okText)
{
    ConfirmDlg dialog(parent, titleImage, 1, 1, text, okText, QString());
    dialog.setModal(true);
    dialog.exec();
    return dialog.ok;
}

ConfirmDlg* ConfirmDlg::createQuestion(QWidget* parent, const QString& text, const QString& titleImage,
                                       const QString& okText, const QString& cancelText)
{
    return new ConfirmDlg(parent, titleImage, 0, 0, text, okText, cancelText);
}

ConfirmDlg* ConfirmDlg::createInformation(QWidget* parent, const QString& text, const QString& titleImage,
                                          const QString& okText)
{
    return new ConfirmDlg(parent, titleImage, 1, 1, text, okText, QString());
}

bool ConfirmDlg::showAndWait(ConfirmDlg* dialog)
{
    if (!dialog)
        return false;
    dialog->setModal(true);
    dialog->show();
    dialog->exec();
    return dialog->ok;
}

int ConfirmDlg::showAndExec(ConfirmDlg* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    dialog->show();
    return dialog->exec();
}

void ConfirmDlg::destroy(ConfirmDlg* dialog)
{
    delete dialog;
}

void ConfirmDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        offset = event->globalPos() - frameGeometry().topLeft();
    }
    event->accept();
}

void ConfirmDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging && event->buttons() != Qt::NoButton)
        move(event->globalPos() - offset);
    event->accept();
}

void ConfirmDlg::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}
