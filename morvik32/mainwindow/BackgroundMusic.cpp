#include "BackgroundMusic.h"

#include "MediaThread.h"

#include "foundation/paths.h"

#include <QDebug>
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QThread>
#include <QUrl>

QStringList BackgroundMusic::tracks()
{
    const QString dir = util::path::media_data_dir();
    return {dir + "/bg0.mp3", dir + "/bg1.mp3", dir + "/bg2.mp3"};
}

struct MediaBackgroundMusic::Player
{
    int index = 1;
    QMediaPlaylist* playlist = nullptr;
    QMediaPlayer* player = nullptr;

    QMediaPlayer* ensure(QObject* owner)
    {
        if (player)
            return player;
        playlist = new QMediaPlaylist(owner);
        for (const QString& track : tracks())
            playlist->addMedia(QUrl::fromLocalFile(track));
        playlist->setPlaybackMode(QMediaPlaylist::CurrentItemInLoop);
        player = new QMediaPlayer(owner);
        player->setPlaylist(playlist);
        // Giving the player the playlist moves it back to the first track.
        playlist->setCurrentIndex(index);
        QObject::connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), player,
                         [p = player](QMediaPlayer::Error) {
                             qWarning().noquote() << "background music:" << p->errorString();
                         });
        return player;
    }
};

MediaBackgroundMusic::MediaBackgroundMusic()
    : context(new QObject), state(new Player)
{
    context->moveToThread(media::thread());
}

MediaBackgroundMusic::~MediaBackgroundMusic()
{
    // The player and playlist are children of the context: all go on their
    // own thread.
    media::deleteOnThread(context);
    delete state;
}

void MediaBackgroundMusic::post(std::function<void(Player&)> call) const
{
    Player* s = state;
    QMetaObject::invokeMethod(context, [s, call = std::move(call)] { call(*s); }, Qt::QueuedConnection);
}

void MediaBackgroundMusic::play()
{
    QObject* owner = context;
    post([owner](Player& p) { p.ensure(owner)->play(); });
}

void MediaBackgroundMusic::stop()
{
    // A stopped player keeps its pipeline and the threads under it; music is
    // off for long stretches (minimised, in the tray, switched off), so it
    // goes altogether and the next play makes it again.
    post([](Player& p) {
        if (!p.player)
            return;
        p.player->stop();
        delete p.player;
        delete p.playlist;
        p.player = nullptr;
        p.playlist = nullptr;
    });
}

void MediaBackgroundMusic::setCurrentIndex(int i)
{
    post([i](Player& p) {
        p.index = i;
        if (p.playlist)
            p.playlist->setCurrentIndex(i);
    });
}

void MediaBackgroundMusic::inspect(const std::function<void(QMediaPlayer*)>& look) const
{
    Player* s = state;
    QMetaObject::invokeMethod(context, [s, &look] { look(s->player); }, Qt::BlockingQueuedConnection);
}
