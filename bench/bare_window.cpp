// The yardstick for the client's start-up: a bare Qt window of the main
// window's size with a 60-item list of the same doll pictures and font,
// read from files. scripts/measure times both to their first doll picture.
// Raster windows, as the client's until its first web page: a window that
// picks a GL visual loads the GL driver (tens of MB, tens of ms), which the
// client does not, so that would flatter the client.
//
//   morvik_bare_window DOLL_FOLDER   (doll/1.png ... as the service serves them)
//
// Built a second time as morvik_bare_window_music_curl, it also does at start
// what any client of this service must: loop a background track and fetch a
// picture through libcurl on a thread of its own. That is the floor of the
// client's memory; the plain window is the floor of its start-up.
//
//   morvik_bare_window_music_curl DOLL_FOLDER TRACK.mp3 PICTURE_URL
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QWidget>

#ifdef MORVIK_BARE_WITH_MUSIC_AND_CURL
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QUrl>
#include <curl/curl.h>

#include <string>
#include <thread>

static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
#endif

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1152, 816);
    auto* list = new QListWidget(&window);
    list->setGeometry(24, 104, 343, 656);
    list->setFrameShape(QFrame::NoFrame);
    list->setIconSize(QSize(150, 150));
    // The face the client substitutes for its "Microsoft YaHei".
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(14);
    list->setFont(font);
    for (int i = 0; i < 60; ++i) {
        const QString file = folder + QStringLiteral("/%1.png").arg(i % 12 + 1);
        list->addItem(new QListWidgetItem(QIcon(QPixmap(file)), QStringLiteral("娃娃 %1").arg(i + 1)));
    }
    window.show();
#ifdef MORVIK_BARE_WITH_MUSIC_AND_CURL
    if (argc < 4)
        return 2;
    QMediaPlaylist playlist;
    playlist.addMedia(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    playlist.setPlaybackMode(QMediaPlaylist::CurrentItemInLoop);
    QMediaPlayer player;
    player.setPlaylist(&playlist);
    player.play();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The handle stays, as a kept connection does.
    std::thread([url = std::string(argv[3])] {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_perform(handle);
    }).detach();
#endif
    return app.exec();
}
