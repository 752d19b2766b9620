/*
 * Builds a frameless, fixed-size crash dialog out of pictures, labels and buttons, whose headline
 * picture, texts and restart behaviour all depend on launchedByMainProgram, which is fixed at
 * construction. The OK and close buttons only close the dialog, while the restart button goes
 * through restartApplication. The three mouse handlers share dragging and dragOffset, so the
 * borderless window can be dragged with the left button.
 */
#include "CrashDlg.h"

#include "ferrolet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

CrashDlg::CrashDlg(bool launchedByMainProgram, QWidget* parent)
    : QDialog(parent), launchedByMainProgram(launchedByMainProgram)
{
    setFixedSize(349, 211);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The translucent attribute and the transparent sheet together let everything outside the
    // background picture show through, so the dialog appears in the picture's own shape.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("crashDialog"));
    setStyleSheet(QStringLiteral("#crashDialog{background:transparent;}"));
    // The program's icon, the same pictures the executable carries on Windows.
    setWindowIcon(QIcon(QStringLiteral(":/res/ferrolet.ico")));

    mainWidget = new QWidget(this);
    mainWidget->setObjectName(QStringLiteral("mainWidget"));
    // Placing the picture 17 px down leaves room for the 42 by 42 close button at x 306. That
    // button spans x 306 to 348 and sticks out past mainWidget's right edge at 330, so it sits
    // over the picture's corner and stays inside the 349 px dialog.
    mainWidget->setGeometry(0, 17, 330, 192);
    mainWidget->setStyleSheet(
        QStringLiteral("#mainWidget{background-color:transparent;background-image: url(:/res/crashView.png);}"));

    crashWordImage = new QWidget(mainWidget);
    crashWordImage->setObjectName(QStringLiteral("crashWordImage"));
    crashWordImage->setGeometry(140, 26, 52, 27);
    crashWordImage->setStyleSheet(
        QStringLiteral("background-color:transparent;border-image: url(:/res/crashWord.png);"));
    // The headline picture only appears when the client started the dialog.
    if (!launchedByMainProgram)
        crashWordImage->hide();

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    const QString labelStyle = QStringLiteral("background-color:transparent; color:#444444;");

    titleLabel = new QLabel(mainWidget);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setGeometry(37, 73, 255, 18);
    messageLabel = new QLabel(mainWidget);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setGeometry(37, 91, 255, 18);
    for (QLabel* label : {titleLabel, messageLabel}) {
        label->setFont(font);
        label->setStyleSheet(labelStyle);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    if (launchedByMainProgram) {
        titleLabel->setText(QStringLiteral("Quillora发生崩溃了！"));
        messageLabel->setText(QStringLiteral("我们也惊呆了！很抱歉给您带来了不便~"));
    } else {
        titleLabel->setText(QStringLiteral("纳尼...囧rz"));
        messageLabel->setText(QStringLiteral("你的真是个好奇的宝宝！"));
    }

    const QString buttonStyle = QStringLiteral("background-color:#ffd900;border-radius:9px;");
    okButton = new QPushButton(QStringLiteral("我知道啦"), mainWidget);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(34, 126, 114, 38);
    restartButton = new QPushButton(QStringLiteral("重启应用"), mainWidget);
    restartButton->setObjectName(QStringLiteral("restartButton"));
    restartButton->setGeometry(181, 126, 114, 38);
    for (QPushButton* button : {okButton, restartButton}) {
        button->setFont(font);
        button->setStyleSheet(buttonStyle);
    }

    // The button is parented to the dialog rather than to mainWidget, so it can reach outside the
    // picture's area.
    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(306, 0, 42, 42);
    closeButton->setStyleSheet(
        QStringLiteral("background-color:transparent;border-image: url(:/res/closeBtn.png);"));

    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    connect(okButton, &QPushButton::clicked, this, [this] { close(); });
    connect(restartButton, &QPushButton::clicked, this, [this] { restartApplication(); });
}

CrashDlg::~CrashDlg() = default;

void CrashDlg::restartApplication()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/morvik32");
    // Without the client's token the dialog only closes and starts nothing.
    if (launchedByMainProgram)
        startProcess(QFile::encodeName(path).toStdString(), std::string());
    close();
}

void CrashDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        // The offset is the cursor's distance from the window's top-left corner. For a window at
        // (100,100) and a press at (130,110) it is (30,10); when the cursor then moves to
        // (200,150), mouseMoveEvent moves the window to (170,140), so the window follows without
        // jumping.
        dragOffset = event->globalPos() - pos();
        event->accept();
    }
}

void CrashDlg::mouseMoveEvent(QMouseEvent* event)
{
    // Only a left press sets dragging. After that, a move with any button held keeps the drag
    // going.
    if (dragging && event->buttons() != Qt::NoButton) {
        move(event->globalPos() - dragOffset);
        event->accept();
    }
}

void CrashDlg::mouseReleaseEvent(QMouseEvent*)
{
    // Any button's release ends the drag, even one that did not start it.
    dragging = false;
}
