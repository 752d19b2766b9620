// The Qt Multimedia side of the sound effects and the background music,
// built as the media library (MediaPort.h). Runs on the media thread only.
#include "MediaPort.h"

#include <QDebug>
#include <QHash>
#include <QMediaPlayer>
#include <QMediaPlaylist>

namespace media {
namespace {

class Effects : public effects_port
{
public:
    ~Effects() override { qDeleteAll(players_); }

    void play(const QUrl& url) override
    {
        QMediaPlayer* next = playerFor(url);
        // One effect at a time, as from one shared player.
        if (current_ && current_ != next)
            current_->stop();
        current_ = next;
        next->stop(); // the same effect again starts from its beginning
        next->play();
    }

    void prepare(const QList<QUrl>& urls) override
    {
        for (const QUrl& url : urls)
            playerFor(url);
    }

    QMediaPlayer* current() const override { return current_; }
    int players() const override { return players_.size(); }

private:
    QMediaPlayer* playerFor(const QUrl& url)
    {
        QMediaPlayer*& p = players_[url];
        if (!p) {
            p = new QMediaPlayer;
            p->setMedia(url);
        }
        return p;
    }

    QHash<QUrl, QMediaPlayer*> players_;
    QMediaPlayer* current_ = nullptr;
};

class Music : public music_port
{
public:
    ~Music() override { stop(); }

    void play(const QStringList& tracks, int index) override
    {
        if (!player_) {
            playlist_ = new QMediaPlaylist;
            for (const QString& track : tracks)
                playlist_->addMedia(QUrl::fromLocalFile(track));
            playlist_->setPlaybackMode(QMediaPlaylist::CurrentItemInLoop);
            player_ = new QMediaPlayer;
            player_->setPlaylist(playlist_);
            // Giving the player the playlist moves it back to the first track.
            playlist_->setCurrentIndex(index);
            QObject::connect(player_, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), player_,
                             [p = player_](QMediaPlayer::Error) {
                                 qWarning().noquote() << "background music:" << p->errorString();
                             });
        }
        player_->play();
    }

    void stop() override
    {
        // A stopped player keeps its pipeline and the threads under it; music
        // is off for long stretches (minimised, in the tray, switched off),
        // so it goes altogether and the next play makes it again.
        if (!player_)
            return;
        player_->stop();
        delete player_;
        delete playlist_;
        player_ = nullptr;
        playlist_ = nullptr;
    }

    void set_current_index(int index) override
    {
        if (playlist_)
            playlist_->setCurrentIndex(index);
    }

    QMediaPlayer* player() const override { return player_; }

private:
    QMediaPlaylist* playlist_ = nullptr;
    QMediaPlayer* player_ = nullptr;
};

class Module : public module_port
{
public:
    effects_port* make_effects() override { return new Effects; }
    music_port* make_music() override { return new Music; }
};

} // namespace
} // namespace media

extern "C" Q_DECL_EXPORT media::module_port* morvik_media_module()
{
    static media::Module module;
    return &module;
}
