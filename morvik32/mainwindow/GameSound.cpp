/*
 * Plays the short effect sounds. `playSound` builds a file URL under the executable's `mediadata`
 * folder. It hands that URL to the test player when one is set; otherwise it goes to the `Effects`
 * singleton, which queues the play onto a `Host` object that lives on the media thread. `Host`
 * asks the media module for the effects port once, on its first use, and keeps the port or its
 * absence. `playOperation`, `playPlay` and `playSwitch` go through `limited`, which keeps one
 * timestamp per effect in the shared `State` and reads the test clock when one is set.
 */
#include "GameSound.h"

#include "MediaModule.h"
#include "MediaThread.h"

#include "foundation/config.h"
#include "foundation/paths.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace sound {
namespace {

using steady = std::chrono::steady_clock;

// A default time point in `operation`, `play` or `change` means the effect has not played yet, and
// `limited` lets it through. `resetTimestamps` puts all three back to that value.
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
    // A clock set by `setClock` replaces the steady clock for every rate limit.
    return state().clock ? state().clock() : steady::now();
}

// These are the names `prepare` passes to the players. `playSound` accepts any file name, not only
// these.
const char* const kEffects[] = {"exchange.mp3", "failed.mp3",    "operation.mp3", "play.mp3",
                                "share.mp3",    "succeeded.mp3", "switch.mp3"};

QUrl effectUrl(const QString& fileName)
{
    // Example: with the executable folder `/app`, the name `play.mp3` becomes the local-file URL
    // of `/app/mediadata/play.mp3`.
    return QUrl::fromLocalFile(QString::fromLocal8Bit(util::path::exe_dir().c_str()) + "/mediadata/" + fileName);
}

// The players and the thread they live on. Making a player and starting it
// are media-framework state changes of tens of milliseconds, and the first
// one loads the framework; here they never run on the GUI thread.
class Effects
{
public:
    static Effects& instance()
    {
        // Made on first use; taken down with the application.
        Effects*& e = slot();
        if (!e) {
            e = new Effects;
            // This runs when the application object is destroyed. It clears the slot so `instance`
            // does not return the deleted object.
            qAddPostRoutine([] {
                delete slot();
                slot() = nullptr;
            });
        }
        return *e;
    }

    void play(const QUrl& url)
    {
        // Only the `Host` pointer is captured. The lambda runs on `Host`'s thread, so `port()` and
        // the play happen there and not on the caller's thread.
        post([host = context, url] {
            if (media::effects_port* players = host->port())
                players->play(url);
        });
    }

    void prepare()
    {
        post([host = context] {
            QList<QUrl> urls;
            for (const char* file : kEffects)
                urls << effectUrl(QString::fromLatin1(file));
            if (media::effects_port* players = host->port())
                players->prepare(urls);
        });
    }

    void inspect(const std::function<void(QMediaPlayer*, int)>& look)
    {
        if (!context)
            return;
        // The connection is blocking only when the caller is on another thread. Queued calls run
        // in order, so `look` sees the state after every earlier play or prepare. Capturing `look`
        // by reference holds because the caller waits for the call to finish.
        QMetaObject::invokeMethod(
            context,
            [host = context, &look] {
                // This reads `players` directly rather than calling `port()`, so `inspect` never
                // loads the media library. Before the first effect it reports null and 0.
                media::effects_port* players = host->players.get();
                look(players ? players->current() : nullptr, players ? players->players() : 0);
            },
            context->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    }

private:
    // Lives on the media thread and takes the players with it.
    struct Host : QObject
    {
        std::unique_ptr<media::effects_port> players;
        // This is set on the first call even when the module is missing, so a failed load is never
        // retried and the effects stay silent.
        bool asked = false;

        // The first sound loads the media library.
        media::effects_port* port()
        {
            if (!asked) {
                asked = true;
                if (media::module_port* module = media::module())
                    players.reset(module->make_effects());
            }
            return players.get();
        }
    };

    static Effects*& slot()
    {
        static Effects* e = nullptr;
        return e;
    }

    Effects() : context(new Host)
    {
        context->moveToThread(media::thread());
    }

    void post(std::function<void()> call)
    {
        // The call is queued even on the same thread, so the caller returns before the effect
        // starts.
        if (context)
            QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }

    ~Effects()
    {
        // The players go on their own thread.
        Host* owner = context;
        // The pointer is cleared first so that `post` and `inspect` ignore calls made during
        // teardown.
        context = nullptr;
        media::deleteOnThread(owner);
    }

    Host* context = nullptr;
};

// Plays unless the same effect played less than `gap` ago; a skipped call
// leaves the timestamp alone.
void limited(steady::time_point& last, std::chrono::milliseconds gap, const char* file)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - last);
    // Example with a gap of 500 ms and `last` at 1000 ms: a call at 1300 ms has 300 ms elapsed and
    // is skipped, leaving `last` at 1000. A call at 1500 ms has 500 ms, which is not below the
    // gap, so it plays. A negative elapsed time from a clock that went backwards is also skipped.
    if (last != steady::time_point{} && (elapsed.count() < 0 || elapsed < gap))
        return;
    playSound(QString::fromLatin1(file));
    // The stamp is taken even when `playSound` returned early, for example because the volume
    // setting is off.
    last = now();
}

} // namespace

void playSound(const QString& fileName)
{
    // With this setting off, nothing plays, not even through the test player.
    if (!util::config::setting::instance()->operatevolume)
        return;
    if (fileName.isEmpty())
        return;
    const QUrl url = effectUrl(fileName);
    // With a test player set, `Effects` is never made, so no work goes to the media thread.
    if (state().player) {
        state().player(url);
        return;
    }
    Effects::instance().play(url);
}

void playExchange() { playSound(QStringLiteral("exchange.mp3")); }
void playFailed() { playSound(QStringLiteral("failed.mp3")); }
void playOperation() { limited(state().operation, std::chrono::milliseconds(500), "operation.mp3"); }
void playPlay() { limited(state().play, std::chrono::milliseconds(900), "play.mp3"); }
void playShare() { playSound(QStringLiteral("share.mp3")); }
void playSucceeded() { playSound(QStringLiteral("succeeded.mp3")); }
void playSwitch() { limited(state().change, std::chrono::milliseconds(345), "switch.mp3"); }

void prepare() { Effects::instance().prepare(); }

// An empty function sends effects to the media players again.
void setPlayer(Player player) { state().player = std::move(player); }
void setClock(Clock clock) { state().clock = std::move(clock); }

void resetTimestamps()
{
    state().operation = {};
    state().play = {};
    state().change = {};
}

void inspect(const std::function<void(QMediaPlayer*, int)>& look) { Effects::instance().inspect(look); }

} // namespace sound
