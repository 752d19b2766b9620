// standin-service: a local stand-in of the game service on 127.0.0.1.
//   --port N       port to listen on (0 picks a free one; default 18080)
//   --salt S       salt of the device signature
//   --data-dir D   where uploads are kept
//   --demo-sid S   a session id that is logged in as the demo player
#include "demo_data.h"
#include "pictures.h"
#include "service.h"

#include <QGuiApplication>

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// The library's default also sets SO_REUSEPORT, which lets a second server
// share a busy port and take half of the client's requests. Keep only
// SO_REUSEADDR, so a restart is not held up by old connections.
void listen_socket_options(socket_t sock)
{
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:<port> cannot be bound, found by binding it once more.
std::string bind_failure(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::strerror(errno);
    listen_socket_options(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    if (rc == 0)
        return "the address could not be bound";
    if (error == EADDRINUSE)
        return "the port is already in use (another standin-service or another program listens on it)";
    return std::strerror(error);
}

int usage(const char* self)
{
    std::fprintf(stderr, "usage: %s [--port N] [--salt S] [--data-dir D] [--demo-sid S]\n", self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM and SIGINT are taken by one thread with sigwait: a handler
    // could only stop a server that already listens, and a signal in the
    // moment after start-up was lost. Blocked here, before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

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
    socket_t listen_fd = -1;
    server.set_socket_options([&listen_fd](socket_t sock) {
        listen_socket_options(sock);
        listen_fd = sock;
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::fprintf(stderr, "standin-service: cannot listen on 127.0.0.1: %s\n", std::strerror(errno));
            return 1;
        }
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "standin-service: cannot listen on 127.0.0.1:%d: %s\n", port,
                     bind_failure(port).c_str());
        return 1;
    }
    // The library listens with a backlog of 5, and the client opens up to
    // ten connections at once: a dropped SYN is only re-sent after a second.
    if (listen_fd >= 0)
        listen(listen_fd, SOMAXCONN);
    service.set_port(port);

    // Joined before the server and the service it uses are destroyed.
    std::atomic<bool> served{false};
    std::thread stopper([&server, &service, &served, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        service.shutdown();
        // stop() only acts on a server that already listens.
        while (!served && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.stop();
    });

    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    const bool ok = server.listen_after_bind();
    served = true;
    // Wakes the stop thread's sigwait when the server ended without a signal;
    // the signal is blocked in every thread, so it is only taken there.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    service.shutdown();
    return ok ? 0 : 1;
}
