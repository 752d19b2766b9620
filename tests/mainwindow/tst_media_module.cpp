// The media framework out of the client's start: the players live in a
// library of their own, which the media thread loads on the first sound,
// never the GUI thread; without it the client is silent and says so once.
// Links no Qt Multimedia, as the client does, so that what maps it shows.
#include "foundation/config.h"
#include "mainwindow/BackgroundMusic.h"
#include "mainwindow/GameSound.h"
#include "mainwindow/MediaModule.h"
#include "mainwindow/MediaThread.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

// Every thread that asked the dynamic loader for the media library.
std::atomic<QThread*> openedOn{nullptr};
std::atomic<int> opens{0};
std::atomic<int> opensElsewhere{0};

bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Turns the event loop for `ms` milliseconds: anything the calls queued for
// the GUI thread runs.
void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

} // namespace

// Sees which thread loads the media library: Qt's library loader reaches
// the dynamic loader through this name, which the program's own definition
// takes before the C library's.
extern "C" void* dlopen(const char* file, int mode)
{
    using open_fn = void* (*)(const char*, int);
    static const open_fn next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "dlopen"));
    if (file && std::strstr(file, "libmorvik_media")) {
        ++opens;
        QThread* self = QThread::currentThread();
        openedOn = self;
        if (self != media::thread())
            ++opensElsewhere;
    }
    return next(file, mode);
}

TEST(MediaModule, LoadedOnTheMediaThreadByTheFirstSound)
{
    util::config::setting::instance()->operatevolume = true;
    sound::setPlayer(nullptr);
    ASSERT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/" + media::kMediaLibrary));
    // The client's start: the window makes its music object, nothing plays.
    MediaBackgroundMusic music;
    spin(100);
    EXPECT_FALSE(mapped("libmorvik_media.so"));
    EXPECT_FALSE(mapped("libQt5Multimedia.so"));
    EXPECT_FALSE(media::moduleLoaded());

    // The media thread busy with something else: the sounds asked for on the
    // GUI thread return, and the GUI thread goes on, without the library.
    QSemaphore entered;
    QSemaphore go;
    QObject blocker;
    blocker.moveToThread(media::thread());
    QMetaObject::invokeMethod(&blocker, [&] {
        entered.release();
        go.acquire();
    });
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    sound::playSucceeded();
    music.play();
    spin(300);
    EXPECT_FALSE(mapped("libmorvik_media.so")) << "loaded while the media thread was busy";
    EXPECT_FALSE(mapped("libQt5Multimedia.so"));
    EXPECT_EQ(opens.load(), 0);

    go.release();
    bool effect = false;
    bool player = false;
    EXPECT_TRUE(waitFor(
        [&] {
            sound::inspect([&](QMediaPlayer* current, int) { effect = current != nullptr; });
            music.inspect([&](QMediaPlayer* p) { player = p != nullptr; });
            return effect && player;
        },
        20000));
    EXPECT_TRUE(mapped("libmorvik_media.so"));
    EXPECT_TRUE(mapped("libQt5Multimedia.so"));
    EXPECT_TRUE(media::moduleLoaded());
    EXPECT_EQ(openedOn.load(), media::thread());
    EXPECT_EQ(opensElsewhere.load(), 0);
    const int loads = opens;
    EXPECT_GE(loads, 1);

    // Later sounds use what is loaded.
    sound::playFailed();
    sound::prepare();
    music.stop();
    music.play();
    int players = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            sound::inspect([&](QMediaPlayer*, int made) { players = made; });
            return players == 7;
        },
        20000));
    EXPECT_EQ(opens.load(), loads);
    music.stop();
    music.inspect([](QMediaPlayer*) {});
}

TEST(MediaModule, WithoutTheLibraryTheSoundsAreSilentAndSaySoOnce)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    media::setModuleFile(empty.filePath(media::kMediaLibrary));
    util::config::setting::instance()->operatevolume = true;
    sound::setPlayer(nullptr);
    logLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logLines() << text; });

    MediaBackgroundMusic music;
    for (int i = 0; i < 3; ++i) {
        sound::playSucceeded();
        sound::playExchange();
        music.play();
        music.stop();
    }
    sound::prepare();
    music.setCurrentIndex(2);
    music.play();
    QMediaPlayer* current = reinterpret_cast<QMediaPlayer*>(1);
    int players = -1;
    sound::inspect([&](QMediaPlayer* c, int made) {
        current = c;
        players = made;
    });
    bool made = true;
    music.inspect([&](QMediaPlayer* p) { made = p != nullptr; });
    qInstallMessageHandler(previous);

    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(players, 0);
    EXPECT_FALSE(made);
    EXPECT_FALSE(media::moduleLoaded());
    EXPECT_FALSE(mapped("libQt5Multimedia.so"));
    EXPECT_GE(opens.load(), 1) << "the library was never looked for";
    const QStringList said = logLines().filter(QStringLiteral("media library"));
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said.first().contains(empty.path())) << said.first().toStdString();
}
