#pragma once
// The background music of the main window: three looping tracks from the
// media folder. Behind a small interface so that tests can watch what the
// window asks of it without sound hardware.
#include <QStringList>

#include <functional>

class QMediaPlayer;

class BackgroundMusic
{
public:
    virtual ~BackgroundMusic() = default;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void setCurrentIndex(int index) = 0;

    // The three tracks, in playlist order, as local paths.
    static QStringList tracks();
};

// Qt Multimedia: a playlist of the three tracks, track 1 first, each track
// looping, made on the first play. Missing files, a missing backend or a
// missing media library (MediaPort.h) leave it silent. The player lives on
// the media thread (MediaThread.h), not the caller's: making it loads the
// media framework (tens of milliseconds), which would otherwise hold up the
// window, on its first frame among others. Calls reach it in order. Stopping
// releases the player, so nothing of the media framework runs while the
// music is off.
class MediaBackgroundMusic : public BackgroundMusic
{
public:
    MediaBackgroundMusic();
    ~MediaBackgroundMusic() override;
    void play() override;
    void stop() override;
    void setCurrentIndex(int index) override;

    // Runs `look` on the player's thread once every earlier call has been
    // carried out, and waits for it; the player is null until the first play.
    void inspect(const std::function<void(QMediaPlayer*)>& look) const;

private:
    struct Player;
    void post(std::function<void(Player&)> call) const;

    Player* state = nullptr; // lives on the media thread
};
