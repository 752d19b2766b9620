// The yardstick for the background music's cost: a bare QMediaPlayer
// looping one track, nothing else. scripts/measure runs it beside the client.
//
//   morvik_bare_player TRACK.mp3
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QUrl>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QMediaPlaylist playlist;
    playlist.addMedia(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    playlist.setPlaybackMode(QMediaPlaylist::CurrentItemInLoop);
    QMediaPlayer player;
    player.setPlaylist(&playlist);
    player.play();
    return app.exec();
}
