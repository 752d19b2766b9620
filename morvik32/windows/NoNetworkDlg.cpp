#include "NoNetworkDlg.h"

#include <QLabel>
#include <QPushButton>

NoNetworkDlg::NoNetworkDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName("NoNetworkDlg");
    resize(652, 443);
    auto* widget = new QWidget(this);
    widget->setObjectName("widget");
    widget->setGeometry(0, 30, 642, 400);
    widget->setStyleSheet("#widget{border-image:url(:/nonetwork/images/nonetwork/background.png);}");
    auto* image = new QLabel(widget);
    image->setObjectName("NoNetworkImg");
    image->setGeometry(259, 125, 121, 110);
    image->setStyleSheet("border-image:url(:/nonetwork/images/nonetwork/404.png);");
    auto* text = new QPushButton(QStringLiteral("暂无网络"), widget);
    text->setObjectName("NoNetwoekbtn");
    text->setGeometry(295, 253, 55, 15);
    text->setFocusPolicy(Qt::NoFocus);
    // border:none: no button panel of the desktop's style behind the text.
    text->setStyleSheet("background-color:transparent;border:none;margin:none;padding:none;color:#878787;"
                        "font: 14px \"Microsoft YaHei\";");
    auto* close = new QPushButton(this);
    close->setObjectName("close");
    close->setGeometry(608, 18, 42, 42);
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet("border-image:url(:/nonetwork/images/nonetwork/close.png);");
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* title = new QLabel(this);
    title->setObjectName("title");
    title->setGeometry(186, 0, 269, 65);
    title->setStyleSheet("border-image:url(:/nonetwork/images/nonetwork/title.png);");
    close->raise();
    title->raise();
}
