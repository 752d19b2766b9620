#include "local_http_server.h"

#include <sys/socket.h>

#include <chrono>

namespace testsupport {

LocalHttpServer::LocalHttpServer()
{
    // Clients keep their connections; stopping waits for idle ones to time out.
    server_.set_keep_alive_timeout(1);
    server_.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listen_socket_ = sock;
    });
}

LocalHttpServer::~LocalHttpServer() { stop(); }

bool LocalHttpServer::start()
{
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return false;
    // The library listens with a backlog of 5: a test that opens more
    // connections at once would see a SYN dropped and re-sent a second later.
    // Listening again only raises the backlog.
    if (listen_socket_ < 0 || ::listen(listen_socket_, kBacklog) != 0)
        return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 200 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server_.is_running();
}

void LocalHttpServer::stop()
{
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string LocalHttpServer::base_url() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

} // namespace testsupport
