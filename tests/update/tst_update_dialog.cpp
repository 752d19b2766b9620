// The update dialog offscreen: its two forms, the choice each button makes,
// Escape, the marker texts and dragging.
#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/paths.h"
#include "resources/morvik_resources.h"
#include "update_test_support.h"
#include "windows/update/UpdateDialog.h"
#include "windows/update/UpdateFiles.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Each test starts from an emptied temporary folder. The stored updateAppName points at the
// installer path one version above this build, and a marker at that path plus ".log" holds the two
// notice texts. The dialog picks those texts up when it is constructed, so the texts the tests
// expect come from here.
class UpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        morvik_init_resources();
        dir = util::path::tmp_dir();
        // Clearing first removes markers and installers left by an earlier test, which would
        // otherwise change what the dialog finds.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        installer = update::installerPath(dir, util::build::kVersionCode + 1);
        util::config::setting::instance()->updateAppName = installer;
        QString error;
        // An ASSERT in SetUp stops the test before its body when the marker cannot be written.
        ASSERT_TRUE(update::writeMarker(installer, "发现新版本", "1. 修复了一些问题\n2. 提升了视频流畅度", &error));
    }

    QString dir;
    QString installer;
};

TEST_F(UpdateDialogTest, ButtonsOfBothForms)
{
    struct Case
    {
        const char* name;
        bool force;
        // A pointer to a const member function lets one table name which of the button getters
        // each case presses.
        QPushButton* (UpdateDialog::*button)() const;
        QRect geometry;
        bool updateNow;
    };
    // The forced form has only the update-now button. The optional form puts later on the left,
    // update now on the right and close in the top-right corner.
    const std::vector<Case> cases = {
        {"forced, update now", true, &UpdateDialog::updateNowButton, QRect(185, 250, 147, 63), true},
        {"optional, update now", false, &UpdateDialog::updateNowButton, QRect(303, 250, 147, 63), true},
        {"optional, later", false, &UpdateDialog::updateLaterButton, QRect(72, 250, 147, 63), false},
        {"optional, close", false, &UpdateDialog::closeButton, QRect(483, 15, 38, 38), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for each case, so the choice made by one click never carries into the
        // next case.
        UpdateDialog dialog(nullptr, c.force);
        EXPECT_EQ(dialog.size(), QSize(527, 352));
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), c.force ? 1 : 3);
        if (c.force) {
            EXPECT_EQ(dialog.closeButton(), nullptr);
            EXPECT_EQ(dialog.updateLaterButton(), nullptr);
        }
        QPushButton* button = (dialog.*c.button)();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), c.geometry);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Every button hides the dialog, but only update-now sets updateNow; later and close leave
        // it false.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.updateNow, c.updateNow);
    }
}

TEST_F(UpdateDialogTest, EscapeLeavesTheChoiceUnmade)
{
    // Escape hides both forms, including the forced one that has no close button, and leaves
    // updateNow false, the same as declining.
    for (bool force : {true, false}) {
        UpdateDialog dialog(nullptr, force);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << force;
        EXPECT_FALSE(dialog.updateNow) << force;
    }
}

TEST_F(UpdateDialogTest, ShowsTheMarkerTexts)
{
    // The dialog is never shown here, so the label and browser with the first and second marker
    // texts exist from construction alone.
    UpdateDialog dialog(nullptr, false);
    ASSERT_NE(dialog.tipsLabel(), nullptr);
    ASSERT_NE(dialog.contentBrowser(), nullptr);
    EXPECT_EQ(dialog.tipsLabel()->text(), QString("发现新版本"));
    EXPECT_EQ(dialog.contentBrowser()->toPlainText(), QString("1. 修复了一些问题\n2. 提升了视频流畅度"));
    EXPECT_EQ(dialog.tipsLabel()->geometry(), QRect(68, 85, 200, 15));
    EXPECT_EQ(dialog.contentBrowser()->geometry(), QRect(63, 105, 400, 130));
}

TEST_F(UpdateDialogTest, DamagedOrMissingMarkerShowsButtonsOnly)
{
    // The good marker written by SetUp is read back, so each damaged case is derived from real
    // bytes.
    QFile good(installer + ".log");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    good.close();
    QByteArray wrongMagic = bytes;
    // Alters one byte within the leading magic.
    wrongMagic[2] = 0x13;
    QByteArray hugeCount = bytes;
    // Bytes 4 to 7 hold the item count; this puts a count there far larger than the file can
    // supply.
    hugeCount.replace(4, 4, QByteArray::fromHex("7ffffff0"));
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool present;
    };
    const std::vector<Case> cases = {
        {"wrong magic", wrongMagic, true},
        {"cut short", bytes.left(bytes.size() / 2), true},
        {"count of two billion", hugeCount, true},
        {"missing", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first gives the missing case a truly absent file. Each written file is closed
        // when its block ends, before the dialogs read it.
        QFile::remove(installer + ".log");
        if (c.present) {
            QFile f(installer + ".log");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        updatetest::LogCatcher log;
        // Both forms must drop the tips label and browser entirely and keep only their buttons
        // when the marker cannot be read.
        for (bool force : {true, false}) {
            UpdateDialog dialog(nullptr, force);
            EXPECT_EQ(dialog.tipsLabel(), nullptr);
            EXPECT_EQ(dialog.contentBrowser(), nullptr);
            EXPECT_TRUE(dialog.findChildren<QLabel*>().isEmpty());
            EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), force ? 1 : 3);
        }
        // The open-failure message is expected exactly when the file is absent; damaged but
        // present files must not log it.
        EXPECT_EQ(log.has("Cannot open file for reading: "), !c.present);
    }
}

TEST_F(UpdateDialogTest, MarkerWithFewerTextsShowsWhatItHas)
{
    // Only the first two texts are used. One text leaves the browser empty, none leaves both
    // widgets blank but present, and a third text is ignored.
    struct Case
    {
        const char* name;
        QStringList items;
        QString tips;
        QString content;
    };
    const std::vector<Case> cases = {
        {"one text", {"只有一行"}, "只有一行", ""},
        {"none", {}, "", ""},
        {"three", {"a", "b", "c"}, "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(installer + ".log");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream out(&f);
        // Written by hand with the Qt_5_9 stream version so the item count can differ from the two
        // texts writeMarker takes.
        out.setVersion(QDataStream::Qt_5_9);
        out << update::kMarkerMagic << c.items;
        f.close();
        UpdateDialog dialog(nullptr, false);
        ASSERT_NE(dialog.tipsLabel(), nullptr);
        ASSERT_NE(dialog.contentBrowser(), nullptr);
        EXPECT_EQ(dialog.tipsLabel()->text(), c.tips);
        EXPECT_EQ(dialog.contentBrowser()->toPlainText(), c.content);
    }
}

TEST_F(UpdateDialogTest, DragsWithTheLeftButton)
{
    UpdateDialog dialog(nullptr, true);
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    // Press at (20,20), then move to (60,50): the window must shift by the difference, (40,30).
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // Built by hand so the move event carries LeftButton as the held button.
    QMouseEvent move(QEvent::MouseMove, QPoint(60, 50), dialog.mapToGlobal(QPoint(60, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &move);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 30));
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    // The release ends the drag, and the loose move below checks that nothing keeps moving the
    // window afterwards.
    EXPECT_FALSE(dialog.dragging);
    // Moves without a held button after the release leave it where it is.
    const QPoint after = dialog.pos();
    QMouseEvent loose(QEvent::MouseMove, QPoint(90, 90), dialog.mapToGlobal(QPoint(90, 90)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &loose);
    EXPECT_EQ(dialog.pos(), after);
}

} // namespace

namespace {

// Notes every time something opens the watched file.
class OpenWatch
{
public:
    explicit OpenWatch(const QString& path)
    {
        // IN_NONBLOCK makes read return at once when no event is queued. watch_ stays -1 if the
        // path cannot be watched, and ready() reports this.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            watch_ = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ready() const { return fd_ >= 0 && watch_ >= 0; }
    // Any IN_OPEN or IN_ACCESS event queued since the watch began makes read return a positive
    // count. The buffer is aligned for inotify_event records.
    bool touched() const
    {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};

} // namespace

// The notice comes from the service: markup in it is shown as text, loads
// nothing from the disk and makes no link; the dialog looks as before.
TEST_F(UpdateDialogTest, NoticeIsPlainTextThatLoadsNothing)
{
    // The picture sits in the parent of the test folder, outside what SetUp clears. Its file URL
    // is embedded as an img tag in both texts, and a link is added to the content.
    const QString picture = dir + "/../notice.png";
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString url = QUrl::fromLocalFile(QFileInfo(picture).absoluteFilePath()).toString();
    const QString tips = "<img src=\"" + url + "\">新版本";
    const QString content = "<b>更新</b><img src=\"" + url + "\"><a href=\"file:///etc/hostname\">看看</a>\n第二行";
    QString error;
    ASSERT_TRUE(update::writeMarker(installer, tips, content, &error));

    OpenWatch watch(picture);
    ASSERT_TRUE(watch.ready());
    UpdateDialog dialog(nullptr, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // grab() paints the whole dialog, so any image the label or browser would load is requested
    // now; processEvents then runs whatever was queued.
    dialog.grab(); // painted through
    QApplication::processEvents();
    EXPECT_FALSE(watch.touched()) << "the notice read a local file";

    ASSERT_NE(dialog.tipsLabel(), nullptr);
    ASSERT_NE(dialog.contentBrowser(), nullptr);
    EXPECT_EQ(dialog.tipsLabel()->text(), tips);
    // Plain text equal to the raw markup shows the tags were kept as characters rather than
    // parsed.
    EXPECT_EQ(dialog.contentBrowser()->toPlainText(), content);
    // No picture and no link anywhere in what the browser shows.
    for (QTextBlock block = dialog.contentBrowser()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << it.fragment().text().toStdString();
            EXPECT_FALSE(it.fragment().charFormat().isAnchor()) << it.fragment().text().toStdString();
        }
    // The look stays.
    EXPECT_EQ(dialog.tipsLabel()->geometry(), QRect(68, 85, 200, 15));
    EXPECT_EQ(dialog.tipsLabel()->styleSheet(), QString("color: #c37930;font: 16px \"Microsoft YaHei\";"));
    EXPECT_EQ(dialog.contentBrowser()->geometry(), QRect(63, 105, 400, 130));
    EXPECT_TRUE(dialog.contentBrowser()->styleSheet().contains("color: #c37930"));
    // The picture lies outside the folder SetUp clears, so it must be removed here.
    QFile::remove(picture);
}
