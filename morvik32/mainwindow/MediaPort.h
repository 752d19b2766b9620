#pragma once
// What the sound effects and the background music need from the media
// framework. The Qt Multimedia players behind it live in a library of their
// own (libmorvik_media.so), which the media thread loads when the first
// sound needs it: the framework and the sound server's client under it
// (tens of libraries) stay out of the client's start. Virtuals only, so the
// program needs no symbol of that library. Made, used and deleted on the
// media thread only.
#include <QList>
#include <QStringList>
#include <QUrl>

class QMediaPlayer;

namespace media {

// The effects: a player per effect, made on its first play and kept.
class effects_port
{
public:
    virtual ~effects_port() = default;
    // Starts the effect from its beginning; the one playing stops.
    virtual void play(const QUrl& url) = 0;
    // Makes the players of these effects ahead of their first play.
    virtual void prepare(const QList<QUrl>& urls) = 0;
    // The player of the last effect started (null before any).
    virtual QMediaPlayer* current() const = 0;
    virtual int players() const = 0;
};

// The music: one player over a looping playlist, made by the first play
// after a stop and gone with the stop.
class music_port
{
public:
    virtual ~music_port() = default;
    // Makes the player when there is none (the tracks, at `index`) and plays.
    virtual void play(const QStringList& tracks, int index) = 0;
    virtual void stop() = 0;
    virtual void set_current_index(int index) = 0;
    // Null while stopped.
    virtual QMediaPlayer* player() const = 0;
};

class module_port
{
public:
    virtual ~module_port() = default;
    virtual effects_port* make_effects() = 0;
    virtual music_port* make_music() = 0;
};

// The entry of the media library: its one module object, never deleted.
using module_fn = module_port* (*)();
inline constexpr const char* kMediaLibrary = "libmorvik_media.so";
inline constexpr const char* kMediaEntry = "morvik_media_module";

} // namespace media
