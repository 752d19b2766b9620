// The settings dialog: its four switches on the stored settings, the zoom
// notice, the close button that stores, and the two pages.
#include "foundation/config.h"
#include "resources/morvik_resources.h"
#include "windows/SettingDialog.h"
#include "windows/Toast.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Deletes any notice still showing and has Toast forget the last one. It is called before a step
// that checks for a notice, so a notice left by an earlier case or test is not taken for a new
// one.
void noToast()
{
    delete Toast::current();
    Toast::forgetLast();
}

// What the settings file holds now (read past the process-wide cache).
bool stored(const char* key)
{
    // Opens the settings file again by its own name in INI format instead of reading
    // util::config::settings(). The value is then what sync() wrote to disk, not what the shared
    // object holds in memory. Keys sit under the SETTING group, as in "SETTING/bosskeys".
    QSettings file(util::config::settings().fileName(), QSettings::IniFormat);
    return file.value(QString("SETTING/") + key).toBool();
}

// Gives switch ids 1 to 4 the matching flag of the setting singleton by reference, so a test can
// both read and set it. Any other id, 0 or 5 included, falls to interfacezoom.
bool& flagOf(int which)
{
    util::config::setting* s = util::config::setting::instance();
    switch (which) {
    case 1: return s->bosskeys;
    case 2: return s->backgroundvolume;
    case 3: return s->operatevolume;
    default: return s->interfacezoom;
    }
}

// Indexed by switch id, with slot 0 null, so kKeys[which] names the key of flagOf(which) for 1 to
// 4.
const char* const kKeys[] = {nullptr, "bosskeys", "backgroundvolume", "operatevolume", "interfacezoom"};

class Settings : public ::testing::Test
{
protected:
    // Every test starts with all four switches on, both in memory and in the file. So a stored()
    // result of false shows a write made by the test itself.
    void SetUp() override
    {
        morvik_init_resources();
        util::config::settings();
        for (int i = 1; i <= 4; ++i)
            flagOf(i) = true;
        util::config::setting::instance()->save();
        util::config::settings().sync();
    }
};

TEST_F(Settings, EachSwitchFlipsItsFlagItsLookAndTellsWhoListens)
{
    struct Case { int which; bool signalsBossKey; bool signalsMusic; bool savedAtOnce; };
    // Only switch 1 tells the boss-key listener, only switch 2 tells the music listener, and only
    // switch 4 (zoom) writes the file at once.
    const Case cases[] = {{1, true, false, false}, {2, false, true, false}, {3, false, false, false},
                          {4, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        SettingDialog dlg;
        // All four flags are true here, since SetUp sets them and the end of each pass puts the
        // flipped one back.
        for (int i = 1; i <= 4; ++i)
            dlg.setSwitchStatus(i, flagOf(i));
        QSignalSpy boss(&dlg, &SettingDialog::signals_BossKey);
        QSignalSpy musicSpy(&dlg, &SettingDialog::signals_BackgroundMusicStatus);
        noToast();

        // A click turns the switch off. The flag in memory, isOn and the off picture in the style
        // sheet all follow. Both signals, when sent, carry false.
        QTest::mouseClick(dlg.switchButton(c.which), Qt::LeftButton);
        EXPECT_FALSE(flagOf(c.which));
        EXPECT_FALSE(dlg.isOn(c.which));
        EXPECT_TRUE(dlg.switchButton(c.which)->styleSheet().contains(":/setting/images/setting/off.png"));
        EXPECT_EQ(boss.size(), c.signalsBossKey ? 1 : 0);
        EXPECT_EQ(musicSpy.size(), c.signalsMusic ? 1 : 0);
        if (c.signalsBossKey) {
            EXPECT_FALSE(boss.at(0).at(0).toBool());
        }
        if (c.signalsMusic) {
            EXPECT_FALSE(musicSpy.at(0).at(0).toBool());
        }
        // Only the zoom switch stores at once, and only it shows the notice.
        util::config::settings().sync();
        // For example, case 3 (operatevolume) still reads true on disk because nothing was stored
        // yet, while case 4 already reads false.
        EXPECT_EQ(stored(kKeys[c.which]), !c.savedAtOnce);
        // ASSERT, so the text check below only dereferences a notice that exists, and only for
        // zoom.
        ASSERT_EQ(Toast::current() != nullptr, c.which == 4);
        if (c.which == 4) {
            EXPECT_EQ(Toast::current()->text(), QStringLiteral("缩放设置需要在下次启动后才会生效！"));
        }
        noToast();
        // The other switches kept their looks.
        for (int i = 1; i <= 4; ++i) {
            if (i != c.which) {
                EXPECT_TRUE(dlg.isOn(i)) << i;
            }
        }

        // The close button stores what the switches changed.
        QTest::mouseClick(dlg.findChild<QPushButton*>("close"), Qt::LeftButton);
        // After close and sync the flipped key reads false on disk for every case, so the close
        // button stores the non-zoom switches too.
        util::config::settings().sync();
        EXPECT_FALSE(stored(kKeys[c.which]));
        // Restores the state SetUp made, so the next case starts with every switch on.
        flagOf(c.which) = true;
        util::config::setting::instance()->save();
    }
}

TEST_F(Settings, TwoClicksOnTheBossKeyComeBackToTheStoredFlag)
{
    SettingDialog dlg;
    dlg.setSwitchStatus(1, true);
    QSignalSpy boss(&dlg, &SettingDialog::signals_BossKey);
    QTest::mouseClick(dlg.switchButton(1), Qt::LeftButton);
    QTest::mouseClick(dlg.switchButton(1), Qt::LeftButton);
    // Off then on: the first signal carries false, the second true. After close the file holds
    // true and the switch shows on.
    ASSERT_EQ(boss.size(), 2);
    EXPECT_FALSE(boss.at(0).at(0).toBool());
    EXPECT_TRUE(boss.at(1).at(0).toBool());
    QTest::mouseClick(dlg.findChild<QPushButton*>("close"), Qt::LeftButton);
    util::config::settings().sync();
    EXPECT_TRUE(stored("bosskeys"));
    EXPECT_TRUE(dlg.switchButton(1)->styleSheet().contains("on.png"));
}

// A double click on the zoom switch: one flip, one store, one notice. A
// click once the notice may show again flips again, with its notice.
TEST_F(Settings, SecondZoomClickWithinItsNoticeIsIgnored)
{
    noToast();
    auto now = std::chrono::steady_clock::now();
    // Toast reads the time through this lambda, which returns `now` by reference. Moving `now`
    // forward then moves the notice's clock without waiting.
    Toast::setClock([&] { return now; });
    SettingDialog dlg;
    // The double click and the click after it all come at the same frozen moment. Only the first
    // flip counts: from true to false, one store, one notice.
    QTest::mouseDClick(dlg.switchButton(4), Qt::LeftButton);
    QTest::mouseClick(dlg.switchButton(4), Qt::LeftButton);
    util::config::settings().sync();
    EXPECT_FALSE(stored("interfacezoom"));
    EXPECT_FALSE(util::config::setting::instance()->interfacezoom);
    EXPECT_TRUE(dlg.switchButton(4)->styleSheet().contains("off.png"));
    Toast* first = Toast::current();
    ASSERT_NE(first, nullptr);
    // Still within the notice's 4567 ms: ignored as well.
    now += std::chrono::milliseconds(4566);
    // 4566 ms after the notice the click is still ignored. The flag stays false and no new notice
    // replaces `first`.
    QTest::mouseClick(dlg.switchButton(4), Qt::LeftButton);
    EXPECT_FALSE(util::config::setting::instance()->interfacezoom);
    EXPECT_EQ(Toast::current(), first);
    delete first;
    now += std::chrono::milliseconds(1);
    // At 4567 ms, with the earlier notice deleted, the click counts again. The flag goes back to
    // true and is stored, with a fresh notice.
    QTest::mouseClick(dlg.switchButton(4), Qt::LeftButton);
    util::config::settings().sync();
    EXPECT_TRUE(stored("interfacezoom"));
    EXPECT_TRUE(dlg.switchButton(4)->styleSheet().contains("on.png"));
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->text(), QStringLiteral("缩放设置需要在下次启动后才会生效！"));
    noToast();
    // Puts the real clock back so later tests do not run on the frozen time.
    Toast::setClock(nullptr);
}

TEST_F(Settings, UnknownSwitchIdsDoNothing)
{
    SettingDialog dlg;
    for (int i = 1; i <= 4; ++i)
        dlg.setSwitchStatus(i, true);
    // Ids 0 and 5 lie outside 1 to 4. The dialog ignores them and switchButton gives null for
    // them, even though flagOf would map them to zoom.
    dlg.setSwitchStatus(0, false);
    dlg.setSwitchStatus(5, false);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(dlg.isOn(i));
    EXPECT_EQ(dlg.switchButton(0), nullptr);
    EXPECT_EQ(dlg.switchButton(5), nullptr);
}

TEST_F(Settings, AboutPageAndBack)
{
    SettingDialog dlg;
    // Shown, so isVisible reports which page's widgets are really on screen.
    dlg.show();
    const char* const settingsOnly[] = {"bosskeybtn", "interfacezoombtn", "aboutus", "version", "reversionNumber"};
    const char* const aboutOnly[] = {"ulkicon", "ulkLabel", "officialAddr", "policyClause", "copyright",
                                     "companyName"};
    auto visible = [&](const char* name) { return dlg.findChild<QWidget*>(name)->isVisible(); };
    for (const char* n : settingsOnly)
        EXPECT_TRUE(visible(n)) << n;
    for (const char* n : aboutOnly)
        EXPECT_FALSE(visible(n)) << n;
    EXPECT_EQ(dlg.findChild<QLabel*>("version")->text(), "v1.0.0");
    EXPECT_EQ(dlg.findChild<QLabel*>("reversionNumber")->text(), "17121915");
    // The title picture of the settings page, kept to compare after switching pages.
    const QImage settingsTitle = dlg.findChild<QLabel*>("title")->pixmap(Qt::ReturnByValue).toImage();

    // The about button shows the about page, hides the settings widgets and changes the title
    // picture.
    QTest::mouseClick(dlg.findChild<QPushButton*>("aboutus"), Qt::LeftButton);
    EXPECT_FALSE(dlg.settingsPageShown());
    for (const char* n : settingsOnly)
        EXPECT_FALSE(visible(n)) << n;
    for (const char* n : aboutOnly)
        EXPECT_TRUE(visible(n)) << n;
    EXPECT_EQ(dlg.findChild<QLabel*>("ulkLabel")->text(), "Quillora");
    EXPECT_EQ(dlg.findChild<QLabel*>("ulkLabel")->alignment(), Qt::AlignCenter);
    EXPECT_NE(dlg.findChild<QLabel*>("title")->pixmap(Qt::ReturnByValue).toImage(), settingsTitle);

    // switchPage(true) brings back the settings page with its original title picture.
    dlg.switchPage(true);
    for (const char* n : settingsOnly)
        EXPECT_TRUE(visible(n)) << n;
    EXPECT_EQ(dlg.findChild<QLabel*>("title")->pixmap(Qt::ReturnByValue).toImage(), settingsTitle);
}

} // namespace
