#include "claw_view.h"

#include "kept_connection.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace standin {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

std::optional<ClawView> fetch_claw(const std::string& serial)
{
    const char* live = std::getenv("MORVIK_LIVE_URL");
    if (!live || !*live || serial.empty() || serial.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::string url = live;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += "/_live/video/claw?serial=" + serial;
    // Asked five times a second: on a kept connection, not a new one each time.
    CURL* curl = standin::KeptConnection::take();
    if (!curl)
        return std::nullopt;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A picture is drawn five times a second; a slow answer skips one.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 150L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 150L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200)
        return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    // The service's numbers are read with care: a wrong type or a value out
    // of range keeps the default instead of throwing or wrapping around.
    auto number = [&](const char* key, int fallback) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer())
            return fallback;
        if (it->is_number_unsigned())
            return it->get<unsigned long long>() <= 100000u ? static_cast<int>(it->get<unsigned long long>()) : fallback;
        const long long value = it->get<long long>();
        return value >= -100000 && value <= 100000 ? static_cast<int>(value) : fallback;
    };
    ClawView v;
    v.x = number("x", 50);
    v.y = number("y", 50);
    v.drop = number("drop", 0);
    const auto side = j.find("side");
    v.side = side != j.end() && side->is_boolean() && side->get<bool>();
    return v;
}

} // namespace standin
