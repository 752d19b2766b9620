// Every widget that shows text from outside shows it as text: a text that,
// read as rich text, would load a local file (as "<img src=/dev/zero>" did)
// is shown as it is and the file is never opened. The file records being
// opened through inotify.
#include "foundation/config.h"
#include "foundation/paths.h"
#include "mainwindow/MessageDataFile.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "temp_env.h"
#include "windows/Danmu.h"
#include "windows/FontLabel.h"
#include "windows/OnlineRoomSpectator.h"
#include "windows/PlainText.h"
#include "windows/SystemMsgDlg.h"
#include "windows/UserCard.h"
#include "windows/update/UpdateDialog.h"
#include "windows/update/UpdateFiles.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolTip>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A file that tells whether anything opened it since the last look.
class Probe
{
public:
    explicit Probe(const QString& path) : path_(path)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("not a picture");
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~Probe() { close(fd_); }
    bool valid() const { return fd_ >= 0; }
    QString path() const { return path_; }
    bool openedSinceLastLook()
    {
        QCoreApplication::processEvents();
        bool opened = false;
        char buffer[4096];
        while (read(fd_, buffer, sizeof buffer) > 0)
            opened = true;
        return opened;
    }

private:
    QString path_;
    int fd_ = -1;
};

// Shows the widget, lays it out and paints it, and shows the tooltip of
// `tipOf` (if any) the way a hover does.
void showAndHover(QWidget* widget, QWidget* tipOf)
{
    widget->show();
    widget->grab();
    if (tipOf && !tipOf->toolTip().isEmpty()) {
        QToolTip::showText(tipOf->mapToGlobal(QPoint(2, 2)), tipOf->toolTip(), tipOf);
        QCoreApplication::processEvents();
        QToolTip::hideText();
    }
    QCoreApplication::processEvents();
}

class PlainText : public ::testing::Test
{
protected:
    void SetUp() override { morvik_init_resources(); }
    testsupport::TempEnv env;
};

struct Case
{
    const char* widget;
    // Shows `text` in the widget; returns what the widget shows.
    std::function<QString(const QString& text)> show;
};

TEST_F(PlainText, OutsideTextIsShownAsTextAndLoadsNothing)
{
    // A short path whatever TMPDIR is: names are elided past a width, and a
    // long one would be cut where the widget did nothing wrong.
    QTemporaryDir shortDir(QStringLiteral("/tmp/pXXXXXX"));
    ASSERT_TRUE(shortDir.isValid());
    Probe probe(shortDir.path() + "/p.png");
    ASSERT_TRUE(probe.valid());
    const QString hostile = "<img src=" + probe.path() + ">";

    // The probe itself works: a label left to guess loads the picture.
    {
        QLabel guessing;
        guessing.setText(hostile);
        showAndHover(&guessing, nullptr);
        ASSERT_TRUE(probe.openedSinceLastLook());
    }

    const Case cases[] = {
        {"user name in the title bar (label and tooltip)",
         [](const QString& text) {
             FontLabel label(nullptr, 4, 5, QColor(130, 90, 48), Qt::white);
             label.resize(600, 24);
             ULKMainDialog::setElidedText(text, &label);
             showAndHover(&label, &label);
             return label.text() + "|" + shownToolTip(label.toolTip());
         }},
        {"player name (label and tooltip)",
         [](const QString& text) {
             QLabel label;
             label.resize(600, 24);
             ULKMainDialog::setElidedText(text, &label);
             showAndHover(&label, &label);
             return label.text() + "|" + shownToolTip(label.toolTip());
         }},
        {"user card nickname (label and tooltip)",
         [](const QString& text) {
             UserCard card;
             SpectatorInfo info;
             info.uid = "20001";
             info.nickname = text.toStdString();
             card.setUserInfo(info);
             auto* name = card.findChild<QLabel*>("nickname1");
             showAndHover(&card, name);
             return card.nickname() + "|" + shownToolTip(name->toolTip());
         }},
        {"system message sender and text, and its list row",
         [](const QString& text) {
             SystemMsgDlg* dialog = SystemMsgDlg::instance(nullptr);
             dialog->model()->clear();
             MessageItem item;
             item.senderName = text;
             item.msgContent = text;
             item.date = "2017/12/19";
             dialog->model()->addMessage(item);
             showAndHover(dialog, nullptr);
             dialog->on_msgItem_clicked(dialog->model()->index(0, 0));
             showAndHover(dialog, nullptr);
             const QString shown = dialog->form().nicknameLbl->text() + "|" + dialog->form().contentLbl->text();
             dialog->hide();
             return shown;
         }},
        {"flying bullet comment",
         [](const QString& text) {
             QWidget layer;
             layer.resize(800, 400);
             Danmu::initSetting(layer.size());
             Danmu comment(&layer, text);
             showAndHover(&layer, nullptr);
             return comment.text();
         }},
        {"update notice (title and text)",
         [](const QString& text) {
             const QString installer = util::path::tmp_dir() + "/morvik32_18010101.exe";
             QString error;
             EXPECT_TRUE(update::writeMarker(installer, text, text, &error)) << error.toStdString();
             util::config::setting::instance()->updateAppName = installer;
             UpdateDialog dialog(nullptr, false);
             if (!dialog.tipsLabel() || !dialog.contentBrowser())
                 return QString("no notice shown");
             showAndHover(&dialog, nullptr);
             return dialog.tipsLabel()->text() + "|" + dialog.contentBrowser()->toPlainText();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        const QString shown = c.show(hostile);
        EXPECT_FALSE(probe.openedSinceLastLook()) << "the widget read " << probe.path().toStdString();
        // Shown as it is, once per part the widget shows.
        for (const QString& part : shown.split('|'))
            EXPECT_EQ(part.toStdString(), hostile.toStdString());
    }
}

// What a hover on `widget` brings up: read from the tooltip's own label,
// from the document it draws when it takes the tip for rich text.
QString hoveredToolTip(QWidget* widget)
{
    // Activation and show events still queued would hide the tip at once.
    QCoreApplication::processEvents();
    QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), widget->toolTip(), widget);
    QString shown = "no tooltip shown";
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* tip = qobject_cast<QLabel*>(top);
        if (!tip || tip->objectName() != "qtooltip_label" || !tip->isVisible())
            continue;
        const auto* document = tip->findChild<QTextDocument*>();
        shown = document ? document->toPlainText() : tip->text();
    }
    QToolTip::hideText();
    QCoreApplication::processEvents();
    return shown;
}

// The tooltip holds the whole text as it is: its white space too, and
// nothing in it read as markup or as an entity.
TEST_F(PlainText, ToolTipShowsTheTextExactly)
{
    const Case widgets[] = {
        {"user card nickname",
         [](const QString& text) {
             UserCard card;
             SpectatorInfo info;
             info.uid = "20001";
             info.nickname = text.toStdString();
             card.setUserInfo(info);
             card.show();
             return hoveredToolTip(card.findChild<QLabel*>("nickname1"));
         }},
        {"player name",
         [](const QString& text) {
             QLabel label;
             label.resize(600, 24);
             ULKMainDialog::setElidedText(text, &label);
             label.show();
             return hoveredToolTip(&label);
         }},
        {"user name in the title bar",
         [](const QString& text) {
             FontLabel label(nullptr, 4, 5, QColor(130, 90, 48), Qt::white);
             label.resize(600, 24);
             ULKMainDialog::setElidedText(text, &label);
             label.show();
             return hoveredToolTip(&label);
         }},
    };
    const QString texts[] = {
        "a  b", "  lead", "trail  ", "<b>x</b>", "a&amp;b", "a&b", "first\nsecond", "one\n\n  two", "tab\there",
    };
    for (const Case& widget : widgets) {
        SCOPED_TRACE(widget.widget);
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(widget.show(text).toStdString(), text.toStdString());
        }
    }
}

} // namespace
