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
{
    playlist = new QMediaPlaylist(parent);
    for (const QString& track : tracks())
        playlist->addMedia(QUrl::fromLocalFile(track));
    playlist->setCurrentIndex(1);
    playlist->setPlaybackMode(QMediaPlaylist::CurrentItemInLoop);
    musicPlayer = new QMediaPlayer(parent);
    musicPlayer->setPlaylist(playlist);
    QObject::connect(musicPlayer, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), musicPlayer,
                     [p = musicPlayer](QMediaPlayer::Error) {
                         qWarning().noquote() << "background music:" << p->errorString();
                     });
}

void MediaBackgroundMusic::play()
{
    musicPlayer->play();
}

void MediaBackgroundMusic::stop()
{
    musicPlayer->stop();
}

void MediaBackgroundMusic::setCurrentIndex(int index)
{
    playlist->setCurrentIndex(index);
}
