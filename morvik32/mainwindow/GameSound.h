#pragma once
// Short sound effects of the game road. A new effect cuts the one playing;
// three effects that can fire in quick succession are rate-limited. Called
// on the GUI thread; the effects themselves play on the media thread
// (MediaThread.h), shared with the background music,
// from a player per effect made once, so starting one costs the caller a
// queued call and never holds up what comes next (a steering request). The
// first effect loads the media library there (MediaPort.h); without it the
// effects are silent.
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QMediaPlayer;

namespace sound {

void playSound(const QString& fileName);

void playExchange();
void playFailed();
void playOperation(); // at most once per 500 ms
void playPlay();      // at most once per 900 ms
void playShare();
void playSucceeded();
void playSwitch();    // at most once per 345 ms

// Makes all the effects' players ahead of their first use (on their thread;
// returns at once). Without it each is made on its first play and kept: a
// player holds a media pipeline with its threads and a few MB, so the
// client makes only those it plays.
void prepare();

// Test seams: where the effects go (instead of the media players), the
// clock of the rate limits, and a fresh start of the three timestamps.
using Player = std::function<void(const QUrl&)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
void setPlayer(Player player);
void setClock(Clock clock);
void resetTimestamps();

// Runs `look` on the effects' thread once every earlier call has been
// carried out, and waits for it: the player of the last effect started
// (null before any) and the number of players made so far.
void inspect(const std::function<void(QMediaPlayer* current, int players)>& look);

} // namespace sound
