// Latency from a real key press to the steering request at the service, as a
// player meets it: the X server sends the key (XTest), the application-wide
// keyboard filter, the pad, the click sound (real media players), the log
// (the client's own handler, writing its file) and the game-control object
// carry it to a server on loopback (TCP_NODELAY, in this process, so both
// ends read one steady clock). Beside it, in the same run and interleaved
// press by press, a bare Qt window does the same hop: key event -> worker
// thread -> a kept curl handle -> the same server. Each press comes at least
// 510 ms after the last, so every client press starts the click sound.
//   cmake --build <build> --target morvik_bench_steering
//   DISPLAY=:N <build>/bin/morvik_bench_steering [presses per path] [--no-sound] [--no-log] 2>/dev/null
// (any X server; the service and its service.ini are the bench's own). The
// two switches take the sound or the log out, to see what each costs.
#include "api/game/game.h"
#include "api/http/transport.h"
#include "foundation/config.h"
#include "foundation/log.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "mainwindow/EventFilter.h"
#include "mainwindow/GameOperationWidget.h"
#include "mainwindow/GameSound.h"

#include <httplib.h>
#include <curl/curl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using steady = std::chrono::steady_clock;
using web::korrin::api::qt::game;

namespace {

// The bare path's worker: one thread, one curl handle kept for every post.
class BareSender
{
public:
    explicit BareSender(std::string url) : url(std::move(url)), worker([this] { run(); }) {}
    ~BareSender()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_one();
        worker.join();
    }
    void post()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++pending;
        }
        wake.notify_one();
    }

private:
    static size_t discard(char*, size_t size, size_t n, void*) { return size * n; }
    void run()
    {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "direction=2");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BareSender::discard);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return done || pending > 0; });
            if (done)
                break;
            --pending;
            lock.unlock();
            curl_easy_perform(curl);
        }
        curl_easy_cleanup(curl);
    }
    std::string url;
    std::mutex mutex;
    std::condition_variable wake;
    int pending = 0;
    bool done = false;
    std::thread worker;
};

class BareWindow : public QWidget
{
public:
    BareSender* sender = nullptr;
    steady::time_point keyAt{}, queuedAt{};

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (sender && e->key() == Qt::Key_Left && !e->isAutoRepeat()) {
            keyAt = steady::now();
            sender->post();
            queuedAt = steady::now();
        }
    }
};

struct Figures
{
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * v.size()))]; };
    return {at(0.5), at(0.95), v.back()};
}

double loadAverage()
{
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = 0;
        std::fclose(f);
    }
    return one;
}

} // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    bool withSound = true, withLog = true;
    for (int i = 2; i < argc; ++i) {
        withSound = withSound && std::strcmp(argv[i], "--no-sound") != 0;
        withLog = withLog && std::strcmp(argv[i], "--no-log") != 0;
    }
    QTemporaryDir dir;
    // The log goes where the client's would, here into a folder of its own.
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    web::http::global_init();
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);

    std::mutex mutex;
    std::vector<steady::time_point> arrivals;
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // A real service keeps its connections; the library's default closes
    // one after five requests, a new connection inside the figures.
    server.set_keep_alive_max_count(100000);
    const auto envelope = [](const std::string& data) { return "{\"code\":0,\"message\":\"\",\"data\":" + data + "}"; };
    server.Post("/game/logic/start", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(envelope("{\"orderId\":\"bench-order\"}"), "application/json");
    });
    QEventLoop* waiting = nullptr; // the press waiting for its arrival, GUI thread only
    const auto arrive = [&](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(steady::now());
        }
        // Wakes the GUI thread, which sleeps in its event loop as a player's
        // client does between keys.
        QMetaObject::invokeMethod(qApp, [&waiting] { if (waiting) waiting->quit(); }, Qt::QueuedConnection);
        res.set_content(envelope("{}"), "application/json");
    };
    server.Post("/game/logic/rocker_click", arrive);
    server.Post("/bare/rocker_click", arrive);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const QString ini = dir.path() + "/service.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", QString("http://127.0.0.1:%1/").arg(port));
    }
    qputenv("MORVIK_SERVICE_INI", ini.toLocal8Bit());
    util::service::reload();
    util::session::instance().set_sid("bench-sid");
    util::config::setting::instance()->operatevolume = withSound;
    if (withLog)
        qInstallMessageHandler(util::log::message_handler);
    else
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    sound::prepare();

    GameOperationWidget pad;
    EventFilter filter(nullptr, nullptr);
    pad.setKeyFilter(&filter);
    // The pad's own steering, timed where it hands the press to the game
    // object and where that returns with the request queued.
    steady::time_point tapAt{}, queuedAt{};
    {
        GameOperationWidget::Steering timed;
        timed.click = [&](int d) {
            tapAt = steady::now();
            game::instance()->operate_click(d);
            queuedAt = steady::now();
        };
        timed.pressBegin = [](int d) { game::instance()->operate_press_begin(d); };
        timed.pressEnd = [] { game::instance()->operate_press_end(); };
        timed.grab = [] { game::instance()->play_end(nullptr, false); };
        pad.setSteering(timed);
    }
    pad.hookMainCamera();
    app.installEventFilter(&filter);
    BareSender bare("http://127.0.0.1:" + std::to_string(port) + "/bare/rocker_click");
    BareWindow window;
    window.setWindowTitle(QStringLiteral("bench steering"));
    window.resize(300, 200);
    window.show();

    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(x, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "the X server has no XTest\n");
        return 1;
    }
    QElapsedTimer wait;
    wait.start();
    while (!window.isActiveWindow() && wait.elapsed() < 5000) {
        XSetInputFocus(x, Window(window.winId()), RevertToParent, CurrentTime);
        XFlush(x);
        app.processEvents(QEventLoop::AllEvents, 20);
    }
    const KeyCode left = XKeysymToKeycode(x, XK_Left);

    game* g = game::instance();
    g->play_begin(104, nullptr);
    while (g->state() != game::playing && wait.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 5);
    if (g->state() != game::playing) {
        std::fprintf(stderr, "the game did not start\n");
        return 1;
    }

    // One press through the X server; the time from sending it to the
    // request's arrival, or a negative number when it never arrived.
    steady::time_point pressed{}, arrivedAt{};
    const auto pressOnce = [&]() -> double {
        size_t before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            before = arrivals.size();
        }
        pressed = steady::now();
        XTestFakeKeyEvent(x, left, True, CurrentTime);
        XFlush(x);
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        waiting = nullptr;
        steady::time_point arrived{};
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (arrivals.size() > before)
                arrived = arrivals[before];
        }
        XTestFakeKeyEvent(x, left, False, CurrentTime);
        XFlush(x);
        // The reply and the release settle before the next press.
        QEventLoop settle;
        QTimer::singleShot(20, &settle, &QEventLoop::quit);
        settle.exec();
        if (arrived == steady::time_point{})
            return -1;
        return std::chrono::duration<double, std::milli>(arrived - pressed).count();
    };

    std::vector<double> client, plain, toTap, toQueue, toService, bareToKey, bareToQueue, bareToService;
    std::vector<double> loads;
    // Every press, the bare window's too, comes after the same quiet gap:
    // a machine idle for half a second wakes its threads more slowly than
    // one busy 20 ms ago, which would favour whichever path came second.
    steady::time_point lastPress{};
    const auto quietGap = [&] {
        const auto gap = std::chrono::milliseconds(510) - (steady::now() - lastPress);
        if (gap.count() > 0) {
            QEventLoop pause;
            QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count() + 1, &pause,
                               &QEventLoop::quit);
            pause.exec();
        }
        lastPress = steady::now();
    };
    for (int i = 0; i < presses; ++i) {
        if (i % 20 == 0)
            loads.push_back(loadAverage());
        // The bare window: the filter is off, the key reaches the window.
        filter.disable();
        window.sender = &bare;
        quietGap();
        const double b = pressOnce();
        if (b >= 0 && window.keyAt > pressed && window.queuedAt >= window.keyAt) {
            const auto ms = [](steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
            bareToKey.push_back(ms(window.keyAt - pressed));
            bareToQueue.push_back(ms(window.queuedAt - window.keyAt));
            bareToService.push_back(ms(pressed + std::chrono::duration_cast<steady::duration>(
                                                     std::chrono::duration<double, std::milli>(b)) - window.queuedAt));
        }
        window.sender = nullptr;
        // The client: the filter takes the key as in a game (the gap also
        // lets every press start the click sound).
        quietGap();
        filter.enable();
        const double c = pressOnce();
        if (c >= 0 && tapAt > pressed && queuedAt >= tapAt) {
            const auto ms = [](steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
            toTap.push_back(ms(tapAt - pressed));
            toQueue.push_back(ms(queuedAt - tapAt));
            toService.push_back(ms(pressed + std::chrono::duration_cast<steady::duration>(
                                                 std::chrono::duration<double, std::milli>(c)) - queuedAt));
        }
        filter.disable();
        if (b < 0 || c < 0) {
            std::fprintf(stderr, "press %d never arrived (%s)\n", i, b < 0 ? "bare window" : "client");
            return 1;
        }
        plain.push_back(b);
        client.push_back(c);
    }
    loads.push_back(loadAverage());
    const Figures fc = figures(client), fb = figures(plain);
    std::printf("X key press to steering request at the service, %d presses each, interleaved, loopback\n", presses);
    std::printf("load average (1 min) during the run: %.2f .. %.2f\n", *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    std::printf("  client:%s%s\n", withSound ? " click sound" : " NO SOUND", withLog ? ", log file" : ", NO LOG");
    std::printf("  %-44s median %6.3f ms  p95 %6.3f ms  max %7.3f ms\n", "client (filter, pad, sound, log, request):",
                fc.median, fc.p95, fc.max);
    std::printf("  %-44s median %6.3f ms  p95 %6.3f ms  max %7.3f ms\n", "bare window (key -> worker -> kept curl):",
                fb.median, fb.p95, fb.max);
    std::printf("  ratio client / bare window: median %.2f, p95 %.2f\n", fc.median / fb.median, fc.p95 / fb.p95);
    if (!toTap.empty()) {
        const Figures a = figures(toTap), q = figures(toQueue), w = figures(toService);
        std::printf("  client, medians: press -> pad's tap %.3f ms, tap -> request queued %.3f ms, "
                    "queued -> at the service %.3f ms\n",
                    a.median, q.median, w.median);
    }
    if (!bareToKey.empty()) {
        const Figures a = figures(bareToKey), q = figures(bareToQueue), w = figures(bareToService);
        std::printf("  bare window, medians: press -> key event %.3f ms, key -> request queued %.3f ms, "
                    "queued -> at the service %.3f ms\n",
                    a.median, q.median, w.median);
    }
    const QString logFile = util::log::file_for(QDate::currentDate());
    std::printf("  client log lines written: %lld bytes in %s\n", static_cast<long long>(QFile(logFile).size()),
                qPrintable(logFile));
    qInstallMessageHandler(nullptr);
    XCloseDisplay(x);
    g->release();
    server.stop();
    listener.join();
    return 0;
}
