// Latency from a key press reaching the application to the steering
// request arriving at the service, through the real keyboard filter, pad
// and game-control object, on loopback. The service is a small httplib
// server in this process, so both ends read the same steady clock.
//   cmake --build <build> --target morvik_bench_steering
//   QT_QPA_PLATFORM=offscreen MORVIK_SERVICE_INI=/tmp/x.ini <build>/bin/morvik_bench_steering [presses]
#include "api/game/game.h"
#include "api/http/transport.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "mainwindow/EventFilter.h"
#include "mainwindow/GameOperationWidget.h"
#include "mainwindow/GameSound.h"

#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using steady = std::chrono::steady_clock;
using web::korrin::api::qt::game;

int main(int argc, char** argv)
{
    web::http::global_init();
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    std::mutex mutex;
    std::vector<steady::time_point> arrivals;
    httplib::Server server;
    const auto envelope = [](const std::string& data) { return "{\"code\":0,\"message\":\"\",\"data\":" + data + "}"; };
    server.Post("/game/logic/start", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(envelope("{\"orderId\":\"bench-order\"}"), "application/json");
    });
    server.Post("/game/logic/rocker_click", [&](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(steady::now());
        }
        res.set_content(envelope("{}"), "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    QTemporaryDir dir;
    const QString ini = dir.path() + "/service.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("api/base", QString("http://127.0.0.1:%1/").arg(port));
    }
    qputenv("MORVIK_SERVICE_INI", ini.toLocal8Bit());
    util::service::reload();
    util::session::instance().set_sid("bench-sid");
    sound::setPlayer([](const QUrl&) {});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    GameOperationWidget pad;
    EventFilter filter(nullptr, nullptr);
    pad.setKeyFilter(&filter);
    pad.hookMainCamera();
    app.installEventFilter(&filter);
    QWidget target;
    target.show();

    game* g = game::instance();
    g->play_begin(104, nullptr);
    QElapsedTimer wait;
    wait.start();
    while (g->state() != game::playing && wait.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 5);
    if (g->state() != game::playing) {
        std::fprintf(stderr, "the game did not start\n");
        return 1;
    }

    std::vector<double> micros;
    for (int i = 0; i < presses; ++i) {
        size_t before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            before = arrivals.size();
        }
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
        const steady::time_point pressed = steady::now();
        QApplication::sendEvent(&target, &down);
        QApplication::sendEvent(&target, &up);
        steady::time_point arrived{};
        wait.restart();
        while (wait.elapsed() < 2000) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (arrivals.size() > before) {
                    arrived = arrivals[before];
                    break;
                }
            }
            app.processEvents(QEventLoop::AllEvents, 1);
        }
        if (arrived == steady::time_point{}) {
            std::fprintf(stderr, "press %d never arrived\n", i);
            return 1;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(arrived - pressed).count());
        // Let the reply come back before the next press.
        QThread::msleep(2);
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[std::min(micros.size() - 1, size_t(q * micros.size()))]; };
    std::printf("key press to steering request at the service, %zu presses on loopback:\n", micros.size());
    std::printf("  median %.0f us, 95th percentile %.0f us, min %.0f us, max %.0f us\n", at(0.5), at(0.95),
                micros.front(), micros.back());
    g->release();
    server.stop();
    listener.join();
    return 0;
}
