#include "BackgroundMusic.h"

#include "MediaModule.h"
#include "MediaThread.h"

#include "foundation/paths.h"

#include <QObject>

#include <memory>

QStringList BackgroundMusic::tracks()
{
    const QString dir = util::path::media_data_dir();
    return {dir + "/bg0.mp3", dir + "/bg1.mp3", dir + "/bg2.mp3"};
}

// Lives on the media thread and takes the player with it.
struct MediaBackgroundMusic::Player : QObject
{
    int index = 1;
    std::unique_ptr<media::music_port> music;
    bool asked = false;

    // The first play loads the media library.
    media::music_port* port()
    {
        if (!asked) {
            asked = true;
            if (media::module_port* module = media::module())
                music.reset(module->make_music());
        }
        return music.get();
    }
};

MediaBackgroundMusic::MediaBackgroundMusic()
    : state(new Player)
{
    state->moveToThread(media::thread());
}

MediaBackgroundMusic::~MediaBackgroundMusic()
{
    // The player goes on its own thread.
    media::deleteOnThread(state);
}

void MediaBackgroundMusic::post(std::function<void(Player&)> call) const
{
    Player* s = state;
    QMetaObject::invokeMethod(s, [s, call = std::move(call)] { call(*s); }, Qt::QueuedConnection);
}

void MediaBackgroundMusic::play()
{
    post([](Player& p) {
        if (media::music_port* music = p.port())
            music->play(tracks(), p.index);
    });
}

void MediaBackgroundMusic::stop()
{
    // Releases the player: nothing of the media framework runs while the
    // music is off.
    post([](Player& p) {
        if (p.music)
            p.music->stop();
    });
}

void MediaBackgroundMusic::setCurrentIndex(int i)
{
    post([i](Player& p) {
        p.index = i;
        if (p.music)
            p.music->set_current_index(i);
    });
}

void MediaBackgroundMusic::inspect(const std::function<void(QMediaPlayer*)>& look) const
{
    Player* s = state;
    QMetaObject::invokeMethod(
        s, [s, &look] { look(s->music ? s->music->player() : nullptr); }, Qt::BlockingQueuedConnection);
}
