#include "BackgroundMusic.h"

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
    : thread(new QThread), context(new QObject), state(new Player)
{
    thread->setObjectName(QStringLiteral("background music"));
    context->moveToThread(thread);
    thread->start();
}

MediaBackgroundMusic::~MediaBackgroundMusic()
{
    // The player and playlist are children of the context: all go on their
    // own thread, before it ends.
    QObject* owner = context;
    QMetaObject::invokeMethod(owner, [owner] { delete owner; }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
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
    post([](Player& p) {
        if (p.player)
            p.player->stop();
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
