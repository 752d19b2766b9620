// The update dialog offscreen: its two forms, the choice each button makes,
// Escape, the marker texts and dragging.
#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/paths.h"
#include "resources/morvik_resources.h"
#include "update_test_support.h"
#include "windows/update/UpdateDialog.h"
#include "windows/update/UpdateFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <vector>

namespace {

class UpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        morvik_init_resources();
        dir = util::path::tmp_dir();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        installer = update::installerPath(dir, util::build::kVersionCode + 1);
        util::config::setting::instance()->updateAppName = installer;
        QString error;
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
        QPushButton* (UpdateDialog::*button)() const;
        QRect geometry;
        bool updateNow;
    };
    const std::vector<Case> cases = {
        {"forced, update now", true, &UpdateDialog::updateNowButton, QRect(185, 250, 147, 63), true},
        {"optional, update now", false, &UpdateDialog::updateNowButton, QRect(303, 250, 147, 63), true},
        {"optional, later", false, &UpdateDialog::updateLaterButton, QRect(72, 250, 147, 63), false},
        {"optional, close", false, &UpdateDialog::closeButton, QRect(483, 15, 38, 38), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.updateNow, c.updateNow);
    }
}

TEST_F(UpdateDialogTest, EscapeLeavesTheChoiceUnmade)
{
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
    QFile good(installer + ".log");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    good.close();
    QByteArray wrongMagic = bytes;
    wrongMagic[2] = 0x13;
    QByteArray hugeCount = bytes;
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
        QFile::remove(installer + ".log");
        if (c.present) {
            QFile f(installer + ".log");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        updatetest::LogCatcher log;
        for (bool force : {true, false}) {
            UpdateDialog dialog(nullptr, force);
            EXPECT_EQ(dialog.tipsLabel(), nullptr);
            EXPECT_EQ(dialog.contentBrowser(), nullptr);
            EXPECT_TRUE(dialog.findChildren<QLabel*>().isEmpty());
            EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), force ? 1 : 3);
        }
        EXPECT_EQ(log.has("Cannot open file for reading: "), !c.present);
    }
}

TEST_F(UpdateDialogTest, MarkerWithFewerTextsShowsWhatItHas)
{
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
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QMouseEvent move(QEvent::MouseMove, QPoint(60, 50), dialog.mapToGlobal(QPoint(60, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &move);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 30));
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    EXPECT_FALSE(dialog.dragging);
    // Moves without a held button after the release leave it where it is.
    const QPoint after = dialog.pos();
    QMouseEvent loose(QEvent::MouseMove, QPoint(90, 90), dialog.mapToGlobal(QPoint(90, 90)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &loose);
    EXPECT_EQ(dialog.pos(), after);
}

} // namespace
