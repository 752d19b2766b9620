/*
 * Builds the query string that is appended to API requests and undoes the reply scrambling.
 * common_query calls the field getters in a fixed order and passes each value through encode.
 * toid, token, sid and conn are read at every call, while cv, dev, sign and osversion are computed
 * on first use and kept in function-local statics. When first computed, dev and sign register
 * their values with the log as secrets.
 */
#include "api/common_query.h"

#include "api/current_user.h"
#include "foundation/build_info.h"
#include "foundation/device.h"
#include "foundation/log.h"
#include "foundation/md5.h"
#include "foundation/service_config.h"
#include "foundation/session.h"
#include "foundation/win_utils.h"

#include <QDebug>

namespace web::korrin::api {

std::string encode(const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Reserving covers the case with no escapes; each escaped byte adds three characters instead
    // of one.
    out.reserve(value.size());
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Every byte outside the unreserved set, including each byte of a multi-byte UTF-8
        // character, becomes %XX in upper-case hex. A space (0x20) gives "%20", and "é" (0xC3
        // 0xA9) gives "%C3%A9".
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0f];
        }
    }
    return out;
}

std::string loggable(const std::string& url)
{
    const auto q = url.find('?');
    // Cutting at the first '?' drops the whole query; a URL without one is returned whole.
    return q == std::string::npos ? url : url.substr(0, q);
}

// Reads the uid at each call, so a log-in or log-out shows in the next query.
std::string toid() { return std::to_string(current_user::get().uid); }

std::string token() { return std::string(); }

std::string sid()
{
    const std::string value = util::session::instance().sid();
    // The value itself is a secret: only whether there is one is logged.
    qDebug().noquote() << "common query sid" << (value.empty() ? "(empty)" : "***");
    return value;
}

std::string conn() { return "ethernet"; }

std::string cv()
{
    static const std::string value = std::string(util::build::kChannelName) + "_" + util::build::kVersionName + "-" +
                                     std::to_string(util::build::kVersionCode);
    return value;
}

std::string dev()
{
    static const std::string value = [] {
        std::string v = util::win::device::uuid(true);
        // With the built-in salt it gives the signature away.
        util::log::set_secret("dev", QString::fromStdString(v));
        return v;
    }();
    return value;
}

std::string make_sign()
{
    const std::string salt = util::service::value(util::service::kDeviceSalt).toStdString();
    // This recomputes the hash at every call; sign() caches its first result.
    return util::md5::hex(util::win::device::uuid(true) + salt);
}

std::string sign()
{
    static const std::string value = [] {
        std::string v = make_sign();
        util::log::set_secret("sign", QString::fromStdString(v));
        return v;
    }();
    return value;
}

std::string osversion()
{
    static const std::string value = util::win::version_name(true);
    return value;
}

std::string common_query()
{
    // The debug value is read from the service settings at each call, unlike the cached fields.
    const std::string debug = util::service::value(util::service::kApiDebug).toStdString();
    std::string q;
    q.reserve(256);
    q += "toid=" + encode(toid());
    q += "&token=" + encode(token());
    q += "&sid=" + encode(sid());
    q += "&cv=" + encode(cv());
    q += "&dev=" + encode(dev());
    q += "&sign=" + encode(sign());
    q += "&conn=" + encode(conn());
    q += "&osversion=" + encode(osversion());
    q += "&cid=1";
    q += "&debug=" + encode(debug);
    return q;
}

std::string make_url(const std::string& url)
{
    // For example, ".../list?page=2" gets "&" before the common query, while ".../list" gets "?".
    const bool has_query = url.find('?') != std::string::npos;
    return url + (has_query ? "&" : "?") + common_query();
}

std::string descramble(const std::string& body)
{
    // A body that starts with '{' is taken as plain JSON; it and the empty body are returned as
    // they are.
    if (body.empty() || body[0] == '{')
        return body;
    std::string out(body.size(), '\0');
    // Each output byte is the input byte rotated right by three bits, XORed with the previous raw
    // input byte; the first byte uses this fixed start value. For example, 0x08 rotates to 0x01.
    // The chain always carries the scrambled input byte, not the output.
    unsigned char chain = 0xA6;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(body[i]);
        const unsigned char rotated = static_cast<unsigned char>((b >> 3) | (b << 5));
        out[i] = static_cast<char>(rotated ^ chain);
        chain = b;
    }
    return out;
}

} // namespace web::korrin::api
