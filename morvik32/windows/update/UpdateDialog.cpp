/*
 * Builds the fixed-size update notice with picture backgrounds and fills in its texts from the
 * marker file that sits beside the recorded installer. It creates one button for a forced update
 * or three otherwise. Each button stores in updateNow whether it means "now" and then closes the
 * dialog, so the caller reads updateNow once the dialog has ended. The mouse handlers let a
 * left-button press on any area that no child takes drag the dialog.
 */
#include "UpdateDialog.h"

#include "UpdateFiles.h"
#include "foundation/config.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

namespace {
const char* const kUpdateNowStyle =
    "background-color:transparent;border-image: url(:/updatedialog/images/updatedialog/updatenow.png);";
const char* const kUpdateLaterStyle =
    "background-color:transparent;border-image: url(:/updatedialog/images/updatedialog/updatelater.png);";
const char* const kCloseStyle = "border-image:url(:/updatedialog/images/updatedialog/close.png)";
const char* const kScrollBarStyle =
    "QScrollBar:vertical{background:#fffbde;padding-top:0px;padding-bottom:0px;padding-left:0px;"
    "padding-right:0px;border:0px;margin-left:0px;width:6px}"
    "QScrollBar::handle:vertical{background:#9f7345;border-radius:3px;min-height:30px;width:6px}"
    "QScrollBar::add-line:vertical{border: 0px;width: 0px;}"
    "QScrollBar::sub-line:vertical{border: 0px;width: 0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:#edda9b;border-radius:3px;}";
} // namespace

UpdateDialog::UpdateDialog(QWidget* parent, bool force) : QDialog(parent), force(force)
{
    setFixedSize(527, 352);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName("UpdateDialog");
    setStyleSheet("#UpdateDialog{background:transparent;}");

    auto* mainWidget = new QWidget(this);
    mainWidget->setObjectName("mainWidget");
    mainWidget->setGeometry(0, 0, 527, 352);
    mainWidget->setStyleSheet("#mainWidget{background-color:transparent;"
                              "border-image: url(:/updatedialog/images/updatedialog/mainview.png);}");

    auto* title = new QWidget(this);
    title->setGeometry(121, 0, 274, 64);
    title->setStyleSheet(
        "background-color:transparent;border-image: url(:/updatedialog/images/updatedialog/title.png);");

    // The marker is the installer path plus ".log", the name writeMarker gives it.
    const QString marker = util::config::setting::instance()->updateAppName + ".log";
    QStringList items;
    QString error;
    // When readMarker fails, no text widgets are made and tipsLabel() and contentBrowser() return
    // null.
    const bool valid = update::readMarker(marker, &items, &error);
    // Only a failed open fills error; a wrong magic or a damaged count returns false without a
    // message.
    if (!error.isEmpty())
        qDebug().noquote() << "Cannot open file for reading: " + error;
    // The marker always holds two texts; a shorter list shows empty ones.
    if (valid) {
        // The notice texts come from the service: shown as they are, never
        // as markup that could load a file or follow a link.
        tips = new QLabel(this);
        tips->setTextFormat(Qt::PlainText);
        tips->setText(items.value(0));
        tips->setGeometry(68, 85, 200, 15);
        tips->setStyleSheet("color: #c37930;font: 16px \"Microsoft YaHei\";");
        content = new QTextBrowser(this);
        content->setOpenLinks(false);
        content->setOpenExternalLinks(false);
        content->setPlainText(items.value(1));
        content->setGeometry(63, 105, 400, 130);
        content->setStyleSheet("background:transparent;border: 0px; font-family: Microsoft YaHei; "
                               "color: #c37930; font-size: 14px");
        content->verticalScrollBar()->setStyleSheet(kScrollBarStyle);
    }

    // Close and "later" store false and "now" stores true, so any button press ends the dialog
    // with updateNow saying which was chosen.
    auto makeButton = [this](int x, int y, int w, int h, const char* style, bool now) {
        auto* b = new QPushButton(this);
        b->setGeometry(x, y, w, h);
        b->setStyleSheet(style);
        connect(b, &QPushButton::clicked, this, [this, now] {
            updateNow = now;
            close();
        });
        return b;
    };
    // A forced update offers only "now", at x 185 near the middle of the 527 px width. There is no
    // close or later button.
    if (force) {
        nowButton = makeButton(185, 250, 147, 63, kUpdateNowStyle, true);
    } else {
        closeBtn = makeButton(483, 15, 38, 38, kCloseStyle, false);
        nowButton = makeButton(303, 250, 147, 63, kUpdateNowStyle, true);
        laterButton = makeButton(72, 250, 147, 63, kUpdateLaterStyle, false);
    }
}

// Keeps the cursor's offset from the window corner. A window at (100,100) clicked at global
// (150,120) keeps (50,20), so moving the cursor to (300,200) puts the window at (250,180).
void UpdateDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        offset = event->globalPos() - pos();
        event->accept();
    }
}

void UpdateDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Any held button keeps the drag going, not only the left one that started it.
    if (dragging && event->buttons() != Qt::NoButton) {
        move(event->globalPos() - offset);
        event->accept();
    }
}

// Any release ends the drag, whichever button it was.
void UpdateDialog::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}
