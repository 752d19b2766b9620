#pragma once
// A small blocking client of the stand-in service for its tests: builds the
// common query the way the client does and reads replies as JSON.
#include "standin_service.h"

#include <nlohmann/json.hpp>

#include <string>

namespace servicetest {

using json = nlohmann::json;

struct Reply
{
    bool transferred = false; // a reply arrived at all
    int status = 0;
    std::string body;
    std::string contentType;
    json doc;                 // discarded when the body is not JSON

    bool isJson() const { return !doc.is_discarded() && doc.is_object(); }
    int code() const { return isJson() && doc.contains("code") && doc["code"].is_number_integer() ? doc["code"].get<int>() : -999999; }
    const json& data() const { return doc.at("data"); }
};

class Client
{
public:
    explicit Client(int port, const std::string& salt = "kq47!@^(p+=b93");

    // The ten keys in their order, with this client's device id and signature.
    std::string commonQuery(const std::string& sid, int toid = 0) const;

    // path relative to the API base; the common query is joined with "?" or "&".
    Reply get(const std::string& path, const std::string& sid = "", int readTimeoutMs = 10000) const;
    Reply post(const std::string& path, const std::string& form, const std::string& sid = "") const;
    // A request exactly as given (no common query added).
    Reply raw(const std::string& method, const std::string& target, const std::string& body = "",
              int readTimeoutMs = 10000) const;

    std::string dev = "3f2a9c1e-5b7d-4e08-9a61-c2d4e6f80b13";
    std::string salt;

private:
    int port_;
};

std::string md5Hex(const std::string& data);
// The client's way of undoing a scrambled body.
std::string descramble(const std::string& body);

// The record checks the client applies, so replies are known to pass them.
bool validUser(const json& u);
bool validWawaLite(const json& w);
bool validResult(const json& r);
bool hasKeys(const json& object, std::initializer_list<const char*> keys);

} // namespace servicetest
