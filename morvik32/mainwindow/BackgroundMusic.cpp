#include "BackgroundMusic.h"

#include "foundation/paths.h"

#include <QDebug>
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QUrl>

QStringList BackgroundMusic::tracks()
{
    const QString dir = util::path::media_data_dir();
    return {dir + "/bg0.mp3", dir + "/bg1.mp3", dir + "/bg2.mp3"};
}

MediaBackgroundMusic::MediaBackgroundMusic(QObject* parent)
    : parent(parent)
{
}

// The player loads the media framework (tens of milliseconds), so it is made
// on the first play rather than while the window starts.
QMediaPlayer* MediaBackgroundMusic::ensurePlayer()
{
    if (musicPlayer)
        return musicPlayer;
    playlist = new QMediaPlaylist(parent);
    for (const QString& track : tracks())
        playlist->addMedia(QUrl::fromLocalFile(track));
    playlist->setPlaybackMode(QMediaPlaylist::CurrentItemInLoop);
    musicPlayer = new QMediaPlayer(parent);
    musicPlayer->setPlaylist(playlist);
    // Giving the player the playlist moves it back to the first track.
    playlist->setCurrentIndex(index);
    QObject::connect(musicPlayer, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), musicPlayer,
                     [p = musicPlayer](QMediaPlayer::Error) {
                         qWarning().noquote() << "background music:" << p->errorString();
                     });
    return musicPlayer;
}

void MediaBackgroundMusic::play()
{
    ensurePlayer()->play();
}

void MediaBackgroundMusic::stop()
{
    if (musicPlayer)
        musicPlayer->stop();
}

void MediaBackgroundMusic::setCurrentIndex(int i)
{
    index = i;
    if (playlist)
        playlist->setCurrentIndex(i);
}
