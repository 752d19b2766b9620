#pragma once
// A small HTTP server on 127.0.0.1 for tests that need a peer of their own.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace testsupport {

class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    httplib::Server& server() { return server_; }
    // Binds a free loopback port and serves on a thread of its own.
    bool start();
    void stop();
    int port() const { return port_; }
    std::string base_url() const; // "http://127.0.0.1:<port>/"

    // Connections that may wait to be accepted at once.
    static constexpr int kBacklog = 128;

private:
    httplib::Server server_;
    socket_t listen_socket_ = -1;
    std::thread thread_;
    int port_ = -1;
};

} // namespace testsupport
