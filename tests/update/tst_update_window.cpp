// The main window's side of the update, over several "runs" in one process
// (one updater per process): a window with a waiting installer asks the
// service nothing, not even while it closes; a stale record is cleared and
// the updater downloads and records a forced build; the next starts offer
// it, Escape keeps it for later, "update now" hands it to the platform
// layer; an optional offer has three buttons.
#include "foundation/build_info.h"
#include "foundation/config.h"
#include "foundation/paths.h"
#include "mainwindow/ULKMainDialog.h"
#include "resources/morvik_resources.h"
#include "update_test_support.h"
#include "windows/update/UpdateDialog.h"
#include "windows/update/UpdateFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {


// Acts on the next update dialog from inside its modal loop.
struct DialogWatcher
{
    explicit DialogWatcher(std::function<void(UpdateDialog*)> act) : action(std::move(act))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<UpdateDialog*>(w);
                if (d && d->isVisible() && !seen) {
                    seen = true;
                    force = d->force;
                    buttons = d->findChildren<QPushButton*>().size();
                    parentIsWindow = qobject_cast<ULKMainDialog*>(d->parentWidget()) != nullptr;
                    action(d);
                    timer.stop();
                }
            }
        });
        timer.start(50);
    }

    std::function<void(UpdateDialog*)> action;
    QTimer timer;
    bool seen = false;
    bool force = false;
    bool parentIsWindow = false;
    int buttons = 0;
};

bool anyDialogOpen()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<UpdateDialog*>(w))
            return true;
    return false;
}

TEST(UpdateWindow, TwoRunsOfAnUpdate)
{
    morvik_init_resources();
    updatetest::LogCatcher log;
    updatetest::ServiceSetup setup;
    ASSERT_TRUE(setup.service.isRunning()) << setup.service.errorOutput().toStdString();
    const std::string versionPath = "common/version/info/7/" + std::to_string(util::build::kVersionCode);
    const QString dir = util::path::tmp_dir();
    const int code = util::build::kVersionCode + 3;
    const QString installer = update::installerPath(dir, code);
    util::config::setting* record = util::config::setting::instance();

    // Run 0: an installer waits, and the window closes before its offer
    // comes: no dialog, and the closing builds no updater that would ask the
    // service for the version.
    const QString older = update::installerPath(dir, code - 1);
    {
        {
            QFile f(older);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("MZ");
        }
        QString error;
        ASSERT_TRUE(update::writeMarker(older, "a", "b", {update::fileMd5(older), 2}, &error));
        record->updateLevel = 2;
        record->updateVersionCode = code - 1;
        record->updateAppName = older;
        record->save();
        auto* w = new ULKMainDialog;
        EXPECT_FALSE(w->updaterStarted());
        delete w;
        QTest::qWait(1300);
        EXPECT_FALSE(anyDialogOpen());
        EXPECT_EQ(setup.queriesOf(versionPath).size(), 0);
    }

    // Run 1: the record is stale now (its marker is gone), with leftovers of
    // the older download; the service offers a forced build.
    {
        QFile::remove(older + ".log");
        QFile(installer + ".tmp").open(QIODevice::WriteOnly);
        record->updateLevel = 1;
        record->save();
        setup.service.control("update", {{"versionCode", code}, {"force", 2}, {"tips", "重要更新"},
                                         {"content", "请更新到最新版本"}});

        auto* w = new ULKMainDialog;
        EXPECT_EQ(record->updateVersionCode, 0);
        EXPECT_FALSE(QFileInfo::exists(older));
        EXPECT_FALSE(QFileInfo::exists(installer + ".tmp"));
        EXPECT_FALSE(w->updaterStarted()); // it starts from the event loop
        ASSERT_TRUE(waitFor([&] { return w->updaterStarted(); }));
        ASSERT_TRUE(waitFor([&] { return record->updateVersionCode == code; }));
        EXPECT_EQ(record->updateLevel, 2);
        EXPECT_EQ(record->updateAppName, installer);
        EXPECT_TRUE(QFileInfo(installer).isFile());
        EXPECT_TRUE(QFileInfo(installer + ".log").isFile());
        // Saved to the file, not just held.
        util::config::settings().sync();
        QSettings file(util::config::settings().fileName(), QSettings::IniFormat);
        EXPECT_EQ(file.value("SETTING/updateLevel").toInt(), 2);
        EXPECT_EQ(file.value("SETTING/updateVersionCode").toInt(), code);
        EXPECT_EQ(file.value("SETTING/updateAppName").toString(), installer);
        delete w;
    }
    EXPECT_EQ(setup.queriesOf(versionPath).size(), 1);

    // Run 2: the forced offer comes a second after start; Escape leaves it.
    {
        DialogWatcher watcher([](UpdateDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        auto* w = new ULKMainDialog;
        EXPECT_FALSE(w->updaterStarted());
        QTest::qWait(700);
        EXPECT_FALSE(watcher.seen); // not before the second is up
        ASSERT_TRUE(waitFor([&] { return watcher.seen && !anyDialogOpen(); }, 5000));
        EXPECT_TRUE(watcher.force);
        EXPECT_TRUE(watcher.parentIsWindow);
        EXPECT_EQ(watcher.buttons, 1);
        EXPECT_FALSE(log.has("installer not started"));
        EXPECT_FALSE(w->updaterStarted());
        delete w;
        EXPECT_EQ(record->updateLevel, 2);
        EXPECT_EQ(record->updateVersionCode, code);
    }

    // Run 3: "update now" hands the installer over.
    {
        DialogWatcher watcher([](UpdateDialog* d) { QTest::mouseClick(d->updateNowButton(), Qt::LeftButton); });
        auto* w = new ULKMainDialog;
        ASSERT_TRUE(waitFor([&] { return watcher.seen && !anyDialogOpen(); }, 5000));
        ASSERT_TRUE(waitFor([&] { return log.has("installer not started"); }, 1000));
        const QString line = log.lines().filter("installer not started").first();
        EXPECT_TRUE(line.contains(installer + " /updateprocess in " + dir)) << line.toStdString();
        delete w;
    }

    // Run 4: an optional offer; "later" starts nothing and keeps the record.
    {
        record->updateLevel = 1;
        record->save();
        log.clear();
        DialogWatcher watcher([](UpdateDialog* d) { QTest::mouseClick(d->updateLaterButton(), Qt::LeftButton); });
        auto* w = new ULKMainDialog;
        ASSERT_TRUE(waitFor([&] { return watcher.seen && !anyDialogOpen(); }, 5000));
        EXPECT_FALSE(watcher.force);
        EXPECT_EQ(watcher.buttons, 3);
        QTest::qWait(100);
        EXPECT_FALSE(log.has("installer not started"));
        EXPECT_EQ(record->updateLevel, 1);
        delete w;
    }

    // Run 5: the installer is swapped for a short script while the offer
    // is open: "update now" hands nothing over, and the record goes.
    {
        log.clear();
        DialogWatcher watcher([&installer](UpdateDialog* d) {
            QFile f(installer);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write("#!/bin/sh\necho replaced\n");
            f.close();
            QTest::mouseClick(d->updateNowButton(), Qt::LeftButton);
        });
        auto* w = new ULKMainDialog;
        ASSERT_TRUE(waitFor([&] { return watcher.seen && !anyDialogOpen(); }, 5000));
        ASSERT_TRUE(waitFor([&] { return log.has("installer refused:"); }, 1000));
        EXPECT_TRUE(log.has("installer refused: " + QFileInfo(installer).fileName() + " has another size than the checked download"))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.has("installer not started"));
        EXPECT_EQ(record->updateVersionCode, 0);
        EXPECT_EQ(record->updateAppName, QString());
        EXPECT_FALSE(QFileInfo::exists(installer));
        delete w;
    }

    QTest::qWait(300);
    EXPECT_EQ(setup.queriesOf(versionPath).size(), 1);
}

} // namespace
