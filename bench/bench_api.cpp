// Costs of the API client: reading a room list, de-scrambling, and one
// request through the manager on loopback, with a plain JSON parse of the
// same room list for comparison.
#include "api/common_query.h"
#include "api/http/transport.h"
#include "api/model/records.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>

#include <string>
#include <thread>

namespace {

std::string room_list_reply(int rooms)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < rooms; ++i) {
        const int id = 101 + i;
        const std::string serial = std::to_string(100000000 + i * 7919);
        list.push_back({
            {"id", id},
            {"state", i % 3 ? 2 : 3},
            {"stateVer", 17 + i},
            {"uid", i % 3 ? 0 : 20001 + i},
            {"streamMaster", "rtmp://live.morvik.test/app/" + std::to_string(id) + "?vhost=morvik&ezviz=" + serial + "&ezviz_channel=1"},
            {"streamSlave", "rtmp://live.morvik.test/app/" + std::to_string(id) + "s?vhost=morvik&ezviz=" + serial + "&ezviz_channel=2"},
            {"streamPlayer", "rtmp://live.morvik.test/player/" + std::to_string(id)},
            {"stream", "rtmp://live.morvik.test/app/" + std::to_string(id)},
            {"wawa", {{"id", i % 12 + 1}, {"name", "熊本熊"}, {"icon", "i:doll/" + std::to_string(i % 12 + 1) + "_icon.png"},
                      {"pic", "i:doll/" + std::to_string(i % 12 + 1) + ".png"}, {"flag", 0}, {"coin", 15 + i % 30},
                      {"fishBall", 10 + i % 7}, {"coupon", 0}}},
            {"user", {{"uid", i % 3 ? 0 : 20001 + i}, {"no", std::to_string(880000 + i)}, {"nickname", i % 3 ? "" : "小明同学"},
                      {"portrait", i % 3 ? "" : "a:portrait/" + std::to_string(20001 + i) + ".png"}}},
        });
    }
    return nlohmann::json({{"code", 0}, {"message", ""}, {"data", {{"list", list}}}}).dump();
}

const std::string& room_text()
{
    static const std::string text = room_list_reply(60);
    return text;
}

void BM_RoomList_Facade(benchmark::State& state)
{
    const std::string& text = room_text();
    for (auto _ : state) {
        web::korrin::model::response<web::korrin::model::list<web::korrin::model::room>> r;
        const bool ok = r.parse(text);
        benchmark::DoNotOptimize(ok);
        if (r.data.items().size() != 60)
            state.SkipWithError("wrong room count");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RoomList_Facade);

void BM_RoomList_JsonValueOnly(benchmark::State& state)
{
    const std::string& text = room_text();
    for (auto _ : state) {
        std::string err;
        korrin::json::Json j = korrin::json::Json::parse(text, err);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RoomList_JsonValueOnly);

void BM_RoomList_PlainNlohmann(benchmark::State& state)
{
    const std::string& text = room_text();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RoomList_PlainNlohmann);

void BM_Descramble_1MiB(benchmark::State& state)
{
    std::string body(1 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 2654435761u) >> 13);
    body[0] = '\x5a'; // not "{": decoded in full
    for (auto _ : state) {
        std::string out = web::korrin::api::descramble(body);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_Descramble_1MiB);

// One manager GET on loopback: from the request to the callback on the
// thread of the event loop.
void BM_Manager_GetRoundTrip(benchmark::State& state)
{
    httplib::Server server;
    const std::string reply = room_text();
    server.Get("/game/room/recommend", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/game/room/recommend";

    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        web::http::qt::get(url, "page=1", [&](unsigned long long, const web::http::result& r, void*) {
            ok = std::get<0>(r) && std::get<1>(r) == 200;
            loop.quit();
        }, nullptr, std::chrono::milliseconds(5000));
        loop.exec();
        if (!ok)
            state.SkipWithError("request failed");
    }
    server.stop();
    listener.join();
}
BENCHMARK(BM_Manager_GetRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    web::http::global_init();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
