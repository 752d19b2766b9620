#include "GameSound.h"

#include "foundation/config.h"
#include "foundation/paths.h"

#include <QMediaPlayer>

namespace sound {
namespace {

using steady = std::chrono::steady_clock;

struct State
{
    Player player;
    Clock clock;
    steady::time_point operation{};
    steady::time_point play{};
    steady::time_point change{};
};

State& state()
{
    static State s;
    return s;
}

steady::time_point now()
{
    return state().clock ? state().clock() : steady::now();
}

QMediaPlayer* sharedPlayer()
{
    // Created on the first effect and kept until exit.
    static QMediaPlayer* player = new QMediaPlayer;
    return player;
}

// Plays unless the same effect played less than `gap` ago; a skipped call
// leaves the timestamp alone.
void limited(steady::time_point& last, std::chrono::milliseconds gap, const char* file)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - last);
    if (last != steady::time_point{} && (elapsed.count() < 0 || elapsed < gap))
        return;
    playSound(QString::fromLatin1(file));
    last = now();
}

} // namespace

void playSound(const QString& fileName)
{
    if (!util::config::setting::instance()->operatevolume)
        return;
    if (fileName.isEmpty())
        return;
    const QString path = QString::fromLocal8Bit(util::path::exe_dir().c_str()) + "/mediadata/" + fileName;
    const QUrl url = QUrl::fromLocalFile(path);
    if (state().player) {
        state().player(url);
        return;
    }
    QMediaPlayer* player = sharedPlayer();
    player->setMedia(url);
    player->play();
}

void playExchange() { playSound(QStringLiteral("exchange.mp3")); }
void playFailed() { playSound(QStringLiteral("failed.mp3")); }
void playOperation() { limited(state().operation, std::chrono::milliseconds(500), "operation.mp3"); }
void playPlay() { limited(state().play, std::chrono::milliseconds(900), "play.mp3"); }
void playShare() { playSound(QStringLiteral("share.mp3")); }
void playSucceeded() { playSound(QStringLiteral("succeeded.mp3")); }
void playSwitch() { limited(state().change, std::chrono::milliseconds(345), "switch.mp3"); }

void setPlayer(Player player) { state().player = std::move(player); }
void setClock(Clock clock) { state().clock = std::move(clock); }

void resetTimestamps()
{
    state().operation = {};
    state().play = {};
    state().change = {};
}

} // namespace sound
