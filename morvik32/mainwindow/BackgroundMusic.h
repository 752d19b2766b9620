#pragma once
// The background music of the main window: three looping tracks from the
// media folder. Behind a small interface so that tests can watch what the
// window asks of it without sound hardware.
#include <QStringList>

class QObject;
class QMediaPlayer;
class QMediaPlaylist;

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
// looping, made on the first play. Missing files or a missing backend leave
// it silent.
class MediaBackgroundMusic : public BackgroundMusic
{
public:
    explicit MediaBackgroundMusic(QObject* parent);
    void play() override;
    void stop() override;
    void setCurrentIndex(int index) override;

    // Null until the first play.
    QMediaPlayer* player() const { return musicPlayer; }

private:
    QMediaPlayer* ensurePlayer();

    QObject* parent = nullptr;
    int index = 1;
    QMediaPlaylist* playlist = nullptr;
    QMediaPlayer* musicPlayer = nullptr;
};
