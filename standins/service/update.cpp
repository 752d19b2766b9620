// The installer download of the stand-in service, and the ways it can go
// wrong when a test asks: bytes that do not match the announced MD5, a
// transfer that dies half way, one that never ends, and one that stops
// sending without closing.
#include "service.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <thread>

namespace standin {

namespace {

constexpr size_t kKeptDownloads = 5000;

std::string dump_json(const nlohmann::json& j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

void Service::install_update(httplib::Server& server)
{
    server.Get("/+download/(.*)",
               [this](const httplib::Request& req, httplib::Response& res) { serve_installer(req, res); });
    server.Post("/+_control/update/download",
                [this](const httplib::Request& req, httplib::Response& res) { control_installer(req, res); });
}

void Service::control_installer(const httplib::Request& req, httplib::Response& res)
{
    if (req.remote_addr != "127.0.0.1") {
        res.status = 403;
        return;
    }
    const json in = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    const std::string mode = in.is_object() && in.contains("mode") && in["mode"].is_string()
        ? in["mode"].get<std::string>()
        : std::string();
    if (mode != "normal" && mode != "corrupt" && mode != "truncate" && mode != "endless" && mode != "stall") {
        res.status = 400;
        res.set_content(dump_json({{"error", "mode is one of normal, corrupt, truncate, endless, stall"}}),
                        "application/json");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    installerMode_ = mode == "normal" ? std::string() : mode;
    // Another size text in the version reply, e.g. one that is no number.
    if (in.contains("size") && in["size"].is_string())
        version_["size"] = in["size"];
    res.set_content(dump_json({{"mode", mode}, {"size", version_.value("size", "")}}), "application/json");
}

void Service::serve_installer(const httplib::Request& req, httplib::Response& res)
{
    if (req.remote_addr != "127.0.0.1") {
        res.status = 403;
        return;
    }
    const std::string name = req.matches[1];
    const size_t q = req.target.find('?');
    std::string bytes;
    std::string mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool known = !installerName_.empty() && name == installerName_;
        // Recorded like every other request, so tests see the query as sent.
        if (requests_.size() >= kKeptDownloads)
            requests_.erase(requests_.begin(), requests_.begin() + static_cast<long>(kKeptDownloads / 2));
        requests_.push_back({{"method", req.method},
                             {"path", "download/" + name},
                             {"query", q == std::string::npos ? std::string() : req.target.substr(q + 1)},
                             {"status", known ? 200 : 404},
                             {"time", QDateTime::currentMSecsSinceEpoch()}});
        if (!known) {
            res.status = 404;
            res.set_content(dump_json(envelope(404, "not found", json::object())), "application/json");
            return;
        }
        bytes = installer_;
        mode = installerMode_;
    }
    const char* type = "application/octet-stream";
    if (mode == "corrupt") {
        // Same length, one byte changed: only the MD5 tells.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
        res.set_content(bytes, type);
    } else if (mode == "truncate") {
        // Announces every byte, sends half, then drops the connection.
        const size_t half = bytes.size() / 2;
        res.set_content_provider(bytes.size(), type,
                                 [bytes, half](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset >= half)
                                         return false;
                                     return sink.write(bytes.data() + offset, std::min(length, half - offset));
                                 });
    } else if (mode == "endless") {
        // Chunks until the client hangs up or the service stops, at a pace
        // that does not flood the disk of the machine running the tests.
        res.set_chunked_content_provider(type, [this, bytes](size_t, httplib::DataSink& sink) {
            if (stopping_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return sink.write(bytes.data(), bytes.size());
        });
    } else if (mode == "stall") {
        // Announces every byte, sends half, then goes quiet with the
        // connection open until the client hangs up or the service stops.
        const size_t half = bytes.size() / 2;
        res.set_content_provider(bytes.size(), type,
                                 [this, bytes, half](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset < half)
                                         return sink.write(bytes.data() + offset, std::min(length, half - offset));
                                     while (!stopping_ && sink.is_writable())
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     return false;
                                 });
    } else {
        res.set_content(bytes, type);
    }
}

} // namespace standin
