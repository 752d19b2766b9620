// The media framework out of the client's start: the players live in a
// library of their own, which the media thread loads on the first sound,
// never the GUI thread; without it, or without anywhere to play to, the
// client is silent and says so once. Links no Qt Multimedia, as the client
// does, so that what maps it shows.
#include "foundation/config.h"
#include "mainwindow/BackgroundMusic.h"
#include "mainwindow/GameSound.h"
#include "mainwindow/MediaModule.h"
#include "mainwindow/MediaThread.h"
#include "platform/linux/sound_places.h"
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
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// Test machines have no sound server: these take it that there is one.
void assumeSoundOutput()
{
    media::setSoundCheck([](std::string*) { return true; });
}

TEST(MediaModule, LoadedOnTheMediaThreadByTheFirstSound)
{
    assumeSoundOutput();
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
    assumeSoundOutput();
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

// No sound server answers (a socket left by one that has gone) and there is
// no sound device: the first sound finds that out, says once that sounds are
// off, and nothing is made or loaded for any sound after, so no sink looks
// for a server again and says it found none.
TEST(MediaModule, WithNowhereToPlayTheSoundsAreOffAndSaySoOnce)
{
    QTemporaryDir session;
    QTemporaryDir devices;
    ASSERT_TRUE(session.isValid() && devices.isValid());
    ASSERT_TRUE(QDir(session.path()).mkpath("pulse"));
    {
        // Bound once, nobody listening: the socket file stays, nobody answers.
        sockaddr_un address{};
        const QByteArray name = QFile::encodeName(session.filePath("pulse/native"));
        ASSERT_LT(name.size(), int(sizeof address.sun_path));
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    platform::sound::Places places;
    places.runtimeDir = QFile::encodeName(session.path()).toStdString();
    places.systemServer = QFile::encodeName(session.filePath("none")).toStdString();
    places.deviceDir = QFile::encodeName(devices.path()).toStdString();
    std::atomic<int> checks{0};
    media::setSoundCheck([&](std::string* why) {
        ++checks;
        return platform::sound::output_available(places, why);
    });
    util::config::setting::instance()->operatevolume = true;
    sound::setPlayer(nullptr);
    logLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logLines() << text; });

    MediaBackgroundMusic music;
    for (int i = 0; i < 3; ++i) {
        sound::playSucceeded();
        sound::playOperation();
        music.play();
        music.stop();
        music.play();
    }
    sound::prepare();
    music.setCurrentIndex(2);
    QMediaPlayer* current = reinterpret_cast<QMediaPlayer*>(1);
    int players = -1;
    sound::inspect([&](QMediaPlayer* c, int made) {
        current = c;
        players = made;
    });
    bool made = true;
    music.inspect([&](QMediaPlayer* p) { made = p != nullptr; });
    spin(300);
    qInstallMessageHandler(previous);

    EXPECT_EQ(checks.load(), 1) << "looked for a sound server not exactly once";
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(players, 0);
    EXPECT_FALSE(made);
    EXPECT_EQ(opens.load(), 0) << "the media library was looked for";
    EXPECT_FALSE(media::moduleLoaded());
    EXPECT_FALSE(mapped("libQt5Multimedia.so"));
    EXPECT_FALSE(mapped("libgstreamer-1.0.so"));
    const QStringList said = logLines().filter(QStringLiteral("sounds are off"));
    ASSERT_EQ(said.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(said.first().contains(session.filePath("pulse/native"))) << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(devices.path())) << said.first().toStdString();
    EXPECT_TRUE(logLines().filter(QStringLiteral("Failed to connect")).isEmpty());
}
