#pragma once
// Short sound effects of the game road. One shared player, so a new effect
// cuts the one playing; three effects that can fire in quick succession are
// rate-limited. GUI thread only.
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace sound {

void playSound(const QString& fileName);

void playExchange();
void playFailed();
void playOperation(); // at most once per 500 ms
void playPlay();      // at most once per 900 ms
void playShare();
void playSucceeded();
void playSwitch();    // at most once per 345 ms

// Test seams: where the effects go (instead of the shared media player),
// the clock of the rate limits, and a fresh start of the three timestamps.
using Player = std::function<void(const QUrl&)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
void setPlayer(Player player);
void setClock(Clock clock);
void resetTimestamps();

} // namespace sound
