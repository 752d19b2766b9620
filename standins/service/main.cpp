// standin-service: a local stand-in of the game service on 127.0.0.1.
//   --port N       port to listen on (0 picks a free one; default 18080)
//   --salt S       salt of the device signature
//   --data-dir D   where uploads are kept
//   --demo-sid S   a session id that is logged in as the demo player
#include "demo_data.h"
#include "pictures.h"
#include "service.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

httplib::Server* g_server = nullptr;
standin::Service* g_service = nullptr;

void on_signal(int)
{
    if (g_service)
        g_service->shutdown();
    if (g_server)
        g_server->stop();
}

int usage(const char* self)
{
    std::fprintf(stderr, "usage: %s [--port N] [--salt S] [--data-dir D] [--demo-sid S]\n", self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    standin::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || port < 0 || port > 65535)
                return usage(argv[0]);
            options.port = static_cast<int>(port);
        } else if (arg == "--salt") {
            options.salt = value;
        } else if (arg == "--data-dir") {
            options.data_dir = value;
        } else if (arg == "--demo-sid") {
            options.demo_sid = value;
        } else {
            return usage(argv[0]);
        }
    }

    // Texts on the pictures need a font database, which needs a GUI
    // application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char* qargv[] = {argv[0], nullptr};
    QGuiApplication app(qargc, qargv);

    standin::PictureStore pictures;
    pictures.draw(standin::demo_dolls());
    standin::Service service(options, pictures);

    httplib::Server server;
    // Keep-alive connections each hold a worker, and scripted delays sleep in
    // one: a roomy pool keeps the rest of the service answering.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_timeout(2);
    server.set_payload_max_length(64u << 20);
    service.install(server);

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::fprintf(stderr, "cannot bind 127.0.0.1\n");
            return 1;
        }
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    service.set_port(port);
    g_server = &server;
    g_service = &service;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGPIPE, SIG_IGN);

    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    const bool ok = server.listen_after_bind();
    service.shutdown();
    return ok ? 0 : 1;
}
