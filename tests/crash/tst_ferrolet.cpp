// The crash dialog program: token check, dialog contents, buttons, dragging,
// the single instance, the restart and the layer-flag rule.
#include "CrashDlg.h"
#include "ferrolet.h"
#include "ferrolet_resources.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// The argument the crash program accepts as its launch proof; the tests vary its letter case and
// length, and the single-instance test names its lock file after it.
const char* const kToken = "skutom-dyzpn-ajffzl-{PO7H01BR-672H-3736-6TO7-66FNR34W31U6}";

// Folder of the built programs, read from MORVIK_BIN_DIR; when the variable is unset this is empty
// and the programs are looked up as "/ferrolet" and the like.
QString bin_dir()
{
    return QString::fromLocal8Bit(qgetenv("MORVIK_BIN_DIR"));
}

// Yields an empty array when the file cannot be opened, so a client that never ran compares equal
// to QByteArray() in the restart test.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fails on an open error or a short write; on success the file is left owner-only and executable,
// so it can be run as a shell script.
bool write_script(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// args is taken by value so the pointers from data() stay valid for the whole call; argv ends with
// a null entry that argc does not count, as in a real main.
bool launched(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return isLaunchedByMainProgram(static_cast<int>(args.size()), argv.data());
}

// The global position is derived from the widget's own mapping, and sendEvent delivers the event
// synchronously, so its effect on the dialog can be checked right after the call.
void send_mouse(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

TEST(Ferrolet, TokenInAnyLetterCase)
{
    // The unsigned char cast keeps toupper and tolower defined for bytes above 127; the braces and
    // dashes are left unchanged.
    std::string upper = kToken, lower = kToken;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        bool expected;
    };
    // Only the exact token, in any letter case, is accepted: a trailing blank or a shortened copy
    // (the first 57 characters) fails, as do no argument and an empty one.
    const Case cases[] = {
        {"the token", {"ferrolet", kToken}, true},
        {"upper case", {"ferrolet", upper}, true},
        {"lower case", {"ferrolet", lower}, true},
        {"no argument", {"ferrolet"}, false},
        {"another text", {"ferrolet", "hello"}, false},
        {"token with a blank", {"ferrolet", std::string(kToken) + " "}, false},
        {"token cut short", {"ferrolet", std::string(kToken).substr(0, 57)}, false},
        {"empty", {"ferrolet", ""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launched(c.args), c.expected) << c.what;
    // A null argv, or an argv whose entries are null, must give false rather than be dereferenced.
    EXPECT_FALSE(isLaunchedByMainProgram(2, nullptr));
    char* nulls[] = {nullptr, nullptr};
    EXPECT_FALSE(isLaunchedByMainProgram(2, nulls));
}

TEST(Ferrolet, DialogTextsAndPicture)
{
    // Resources are registered before any dialog is built, so the pictures its style sheets name
    // can load.
    ferrolet_init_resources();
    struct Case
    {
        bool launched;
        const char* title;
        const char* message;
        bool picture;
    };
    const Case cases[] = {
        {true, "Quillora发生崩溃了！", "我们也惊呆了！很抱歉给您带来了不便~", true},
        {false, "纳尼...囧rz", "你的真是个好奇的宝宝！", false},
    };
    for (const Case& c : cases) {
        // The launched flag chooses the title and message and whether crashWordImage is shown.
        CrashDlg dialog(c.launched);
        dialog.show();
        EXPECT_EQ(dialog.size(), QSize(349, 211));
        // The flags and the alignment below are compared as raw integers, so any change to either
        // value fails the test.
        EXPECT_EQ(int(dialog.windowFlags()), 0x803);
        EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(dialog.objectName(), "crashDialog");
        EXPECT_TRUE(dialog.windowTitle().isEmpty());
        auto* title = dialog.findChild<QLabel*>("titleLabel");
        auto* message = dialog.findChild<QLabel*>("messageLabel");
        auto* ok = dialog.findChild<QPushButton*>("okButton");
        auto* restart = dialog.findChild<QPushButton*>("restartButton");
        auto* close = dialog.findChild<QPushButton*>("closeButton");
        auto* picture = dialog.findChild<QWidget*>("crashWordImage");
        auto* main = dialog.findChild<QWidget*>("mainWidget");
        ASSERT_TRUE(title && message && ok && restart && close && picture && main);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(message->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(ok->text(), QString::fromUtf8("我知道啦"));
        EXPECT_EQ(restart->text(), QString::fromUtf8("重启应用"));
        // isVisibleTo judges visibility relative to the dialog itself, so the answer depends only
        // on what the constructor hid.
        EXPECT_EQ(picture->isVisibleTo(&dialog), c.picture);
        EXPECT_EQ(main->geometry(), QRect(0, 17, 330, 192));
        // The close button is a direct child of the dialog, not of mainWidget, so its geometry is
        // in dialog coordinates: at y 0 it sits above mainWidget's top edge at 17, and 306 + 42 =
        // 348 keeps it inside the 349-pixel width.
        EXPECT_EQ(close->parentWidget(), &dialog);
        EXPECT_EQ(close->geometry(), QRect(306, 0, 42, 42));
        EXPECT_EQ(restart->geometry(), QRect(181, 126, 114, 38));
        EXPECT_EQ(title->font().pixelSize(), 14);
        EXPECT_EQ(int(title->alignment()), 0x84);
    }
    // The pictures the style sheets name are there and not blank.
    for (const char* name : {":/res/crashView.png", ":/res/crashWord.png", ":/res/closeBtn.png", ":/res/OKBtn.png"}) {
        // A QImage built from a resource path is null when the file is missing or cannot be
        // decoded.
        const QImage image(QString::fromLatin1(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
}

// The window carries the program's icon, at each of its ten sizes, gold on
// dark like the rest of its pictures.
TEST(Ferrolet, WindowCarriesTheProgramIcon)
{
    ferrolet_init_resources();
    CrashDlg dialog(true);
    dialog.show();
    // The native window, and with it the icon, exists only once the dialog has been shown.
    ASSERT_TRUE(dialog.windowHandle());
    const QIcon icon = dialog.windowHandle()->icon();
    QList<int> sizes;
    for (const QSize& s : icon.availableSizes()) {
        EXPECT_EQ(s.width(), s.height());
        sizes << s.width();
    }
    std::sort(sizes.begin(), sizes.end());
    // Sorted so the check does not depend on the order availableSizes reports.
    EXPECT_EQ(sizes, (QList<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
    for (int size : {16, 32, 256}) {
        // Converting to ARGB32 makes pixel() carry the alpha used to skip transparent pixels.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        int gold = 0, dark = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // Pixels with alpha below 200 are skipped, so the transparent corners and soft
                // edges count toward neither colour.
                if (c.alpha() < 200)
                    continue;
                if (c.red() > 170 && c.green() > 120 && c.blue() < 120 && c.red() - c.blue() > 80)
                    ++gold;
                else if (c.red() < 70 && c.green() < 70 && c.blue() < 90)
                    ++dark;
            }
        // Integer division sets the floor: at 16 pixels at least 256 / 32 = 8 gold and 256 / 6 =
        // 42 dark pixels; at 256, 2048 and 10922.
        EXPECT_GE(gold, size * size / 32) << size;
        EXPECT_GE(dark, size * size / 6) << size;
    }
}

TEST(Ferrolet, OkAndCloseButtonsCloseTheDialog)
{
    for (const char* name : {"okButton", "closeButton", "restartButton"}) {
        // The restart button is included too: with launched false a click only closes the dialog.
        CrashDlg dialog(false); // a restart without the token starts nothing
        dialog.show();
        ASSERT_TRUE(dialog.isVisible());
        // click() emits its signals synchronously, so the dialog's visibility has already changed
        // when the next line runs.
        dialog.findChild<QPushButton*>(name)->click();
        EXPECT_FALSE(dialog.isVisible()) << name;
    }
}

TEST(Ferrolet, DraggedWithTheLeftButtonOnly)
{
    CrashDlg dialog(true);
    // Moved before show so the start position is known and fixed.
    dialog.move(100, 100);
    dialog.show();
    // A press on the background picture reaches the dialog.
    QWidget* background = dialog.findChild<QWidget*>("mainWidget");
    ASSERT_TRUE(background);
    const QPoint start = dialog.pos();
    // (10, 170) lies inside mainWidget's 330 by 192 area, clear of the buttons, so the press is
    // not taken by a child.
    const QPoint grip(10, 170);
    const QPoint shift(40, 25);

    // The right button goes through a full press, move and release without moving the dialog.
    send_mouse(background, QEvent::MouseButtonPress, grip, Qt::RightButton, Qt::RightButton);
    send_mouse(background, QEvent::MouseMove, grip + shift, Qt::NoButton, Qt::RightButton);
    send_mouse(background, QEvent::MouseButtonRelease, grip + shift, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start);

    send_mouse(background, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send_mouse(background, QEvent::MouseMove, grip + shift, Qt::NoButton, Qt::LeftButton);
    // With the left button held, the dialog moves by exactly the pointer's offset from the press
    // point: (40, 25).
    EXPECT_EQ(dialog.pos(), start + shift);
    // The release is sent at the original grip, and the dialog must not be moved back by it.
    send_mouse(background, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);

    // After the release a move no longer drags.
    const QPoint after = dialog.pos();
    // The button mask still reports the left button, so the dialog must track the press and
    // release events themselves to know the drag is over.
    send_mouse(background, QEvent::MouseMove, grip + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), after);
}

TEST(Ferrolet, LayerFlagRule)
{
    struct Case
    {
        QString value;
        std::optional<QString> fixed;
    };
    // As the table sets out, the first HIGHDPIAWARE in any case becomes DPIUNAWARE and a later one
    // is kept; a GDIDPISCALING DPIUNAWARE pair with no HIGHDPIAWARE collapses to DPIUNAWARE; other
    // words are kept in order; nullopt means there is nothing to change.
    const Case cases[] = {
        {"~ HIGHDPIAWARE", QString("~ DPIUNAWARE")},
        {"~ RUNASADMIN HIGHDPIAWARE WIN7RTM", QString("~ RUNASADMIN DPIUNAWARE WIN7RTM")},
        {"~ highdpiaware", QString("~ DPIUNAWARE")},
        {"~ GDIDPISCALING DPIUNAWARE", QString("~ DPIUNAWARE")},
        {"~ gdidpiscaling dpiunaware RUNASADMIN", QString("~ DPIUNAWARE RUNASADMIN")},
        {"~ GDIDPISCALING DPIUNAWARE HIGHDPIAWARE", QString("~ GDIDPISCALING DPIUNAWARE DPIUNAWARE")},
        {"~ HIGHDPIAWARE HIGHDPIAWARE", QString("~ DPIUNAWARE HIGHDPIAWARE")},
        {"~ RUNASADMIN", std::nullopt},
        {"~ DPIUNAWARE", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedLayerValue(c.value), c.fixed) << c.value.toStdString();
}

TEST(Ferrolet, SecondCopyLeavesAtOnce)
{
    // A private runtime folder keeps the lock away from any copy already running, and the
    // offscreen platform lets the dialog start without a display.
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first, second;
    first.setProcessEnvironment(env);
    second.setProcessEnvironment(env);
    first.start(bin_dir() + "/ferrolet", {kToken});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first copy holds its lock once it is up.
    const QString lock = runtime.path() + "/" + kToken + ".lock";
    // Polls every 20 ms for up to 10 s, because the lock is created some time after the process
    // has started.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(lock) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(lock));

    // The second copy must exit on its own, normally and with code 1, within 5 s, while the first
    // copy keeps running.
    second.start(bin_dir() + "/ferrolet", {kToken});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first copy would otherwise wait on its dialog; the temporary folder is removed when the
    // test ends.
    first.kill();
    first.waitForFinished(5000);
}

TEST(Ferrolet, RestartStartsTheClientOnlyWhenItStartedUs)
{
    // The click helper and a fake morvik32 client are placed together in one temporary folder, and
    // the restart must find the client there.
    QTemporaryDir programs;
    const QString dir = programs.path();
    ASSERT_TRUE(QFile::copy(bin_dir() + "/ferrolet_click", dir + "/ferrolet_click"));
    // Owner read, write and execute are set explicitly after the copy.
    QFile::setPermissions(dir + "/ferrolet_click", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script writes "[count]" and then each argument in brackets, so "[1][]" means exactly one
    // argument, and it is empty.
    ASSERT_TRUE(write_script(dir + "/morvik32",
                             // Written aside and renamed: the test never reads a half-written file.
                             "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nprintf '[%s]' \"$#\" \"$@\" > \"$d/args.part\" && "
                             "mv \"$d/args.part\" \"$d/morvik32.args\"\n"));
    struct Case
    {
        const char* launched;
        const char* button;
        bool starts;
    };
    // Only a launched dialog whose restart button is clicked may start the client.
    const Case cases[] = {
        {"1", "restartButton", true},
        {"0", "restartButton", false},
        {"1", "okButton", false},
        {"1", "closeButton", false},
    };
    for (const Case& c : cases) {
        // A file left by an earlier case would otherwise pass as this case's result.
        QFile::remove(dir + "/morvik32.args");
        QProcess p;
        // The helper takes the launched flag and a button name, clicks that button and prints
        // "closed" once the dialog has shut.
        p.start(dir + "/ferrolet_click", {c.launched, c.button});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.readAllStandardOutput().trimmed(), "closed") << c.button;
        // When a start is expected the wait is up to 5 s; when none is expected, 300 ms gives a
        // wrongly started client time to leave its file.
        QDeadlineTimer deadline(c.starts ? 5000 : 300);
        while (!QFileInfo::exists(dir + "/morvik32.args") && !deadline.hasExpired())
            QThread::msleep(20);
        // One empty argument, as the client was always started.
        EXPECT_EQ(read_all(dir + "/morvik32.args"), c.starts ? QByteArray("[1][]") : QByteArray())
            << c.launched << " " << c.button;
    }
}

TEST(Ferrolet, StartProcessReportsSuccess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(write_script(dir.filePath("prog"), "#!/bin/sh\nexit 0\n"));
    // A script that exists and is executable is reported as started, while a path with no file
    // behind it gives false.
    EXPECT_TRUE(startProcess(dir.filePath("prog").toStdString(), ""));
    EXPECT_FALSE(startProcess(dir.filePath("missing").toStdString(), ""));
}
