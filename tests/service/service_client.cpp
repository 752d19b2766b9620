#include "service_client.h"

#include <QCryptographicHash>

#include <httplib.h>

namespace servicetest {

Client::Client(int port, const std::string& s) : salt(s), port_(port) {}

std::string Client::commonQuery(const std::string& sid, int toid) const
{
    // token is always empty and toid defaults to 0; sign is the lower-case hex MD5 of dev followed
    // by salt, so changing either field changes the signature the service checks.
    return "toid=" + std::to_string(toid) + "&token=&sid=" + sid + "&cv=dorod_1.0.0-17121915&dev=" + dev
        + "&sign=" + md5Hex(dev + salt) + "&conn=ethernet&osversion=linux&cid=1&debug=1";
}

Reply Client::raw(const std::string& method, const std::string& target, const std::string& body, int readTimeoutMs) const
{
    httplib::Client client("127.0.0.1", port_);
    // Five seconds to connect; the read timeout comes from the caller and is 10000 ms by default.
    client.set_connection_timeout(5);
    client.set_read_timeout(std::chrono::milliseconds(readTimeoutMs));
    // Any method other than "POST" is sent as a GET, and the body is then ignored.
    httplib::Result res = method == "POST"
        ? client.Post(target.c_str(), body, "application/x-www-form-urlencoded")
        : client.Get(target.c_str());
    Reply r;
    // With no response at all, such as a refused or timed-out connection, transferred stays false,
    // status stays 0 and code() gives -999999.
    if (!res)
        return r;
    r.transferred = true;
    r.status = res->status;
    r.body = res->body;
    r.contentType = res->get_header_value("Content-Type");
    // The false argument makes a bad body yield a discarded value instead of an exception, and
    // isJson reports that.
    r.doc = json::parse(r.body, nullptr, false);
    return r;
}

Reply Client::get(const std::string& path, const std::string& sid, int readTimeoutMs) const
{
    // For "game/room/recommend?page=1" the separator is '&', giving
    // "/game/room/recommend?page=1&toid=0&token=&sid=...".
    const char sep = path.find('?') == std::string::npos ? '?' : '&';
    return raw("GET", "/" + path + sep + commonQuery(sid), "", readTimeoutMs);
}

Reply Client::post(const std::string& path, const std::string& form, const std::string& sid) const
{
    const char sep = path.find('?') == std::string::npos ? '?' : '&';
    return raw("POST", "/" + path + sep + commonQuery(sid), form);
}

std::string md5Hex(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

std::string descramble(const std::string& body)
{
    // A body that is empty or starts with '{' is taken as plain JSON and returned unchanged.
    if (body.empty() || body[0] == '{')
        return body;
    std::string out(body.size(), '\0');
    unsigned char p = 0xA6;
    for (size_t i = 0; i < body.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(body[i]);
        // Each byte is rotated right by three bits and XORed with the previous input byte, or with
        // the fixed start value for the first byte; for example 0x08 rotates to 0x01.
        const unsigned char rotated = static_cast<unsigned char>((b >> 3) | (b << 5));
        out[i] = static_cast<char>(rotated ^ p);
        // The next key is the scrambled input byte, not the output, so each output byte depends
        // only on two adjacent input bytes.
        p = b;
    }
    return out;
}

namespace {
bool nonEmptyString(const json& o, const char* key)
{
    return o.contains(key) && o[key].is_string() && !o[key].get<std::string>().empty();
}
int intOf(const json& o, const char* key)
{
    // A missing or non-integer value reads as 0, which fails the >= 1 checks below.
    return o.contains(key) && o[key].is_number_integer() ? o[key].get<int>() : 0;
}
} // namespace

bool validUser(const json& u)
{
    return u.is_object() && intOf(u, "uid") >= 1 && nonEmptyString(u, "no") && nonEmptyString(u, "nickname")
        && nonEmptyString(u, "portrait");
}

bool validWawaLite(const json& w)
{
    // coin may be 0 but must be an integer; a string such as "5" fails.
    return w.is_object() && intOf(w, "id") >= 1 && nonEmptyString(w, "name") && w.contains("coin")
        && w["coin"].is_number_integer() && w["coin"].get<int>() >= 0;
}

bool validResult(const json& r)
{
    return r.is_object() && intOf(r, "id") >= 1 && nonEmptyString(r, "orderId") && r.contains("wawa")
        && validWawaLite(r["wawa"]);
}

bool hasKeys(const json& object, std::initializer_list<const char*> keys)
{
    // An array or a scalar is refused even when no keys are asked for.
    if (!object.is_object())
        return false;
    for (const char* k : keys)
        if (!object.contains(k))
            return false;
    return true;
}

} // namespace servicetest
