#include "session.h"

#include "config.h"
#include "platform/os.h"

#include <QDateTime>

namespace util {

session& session::instance()
{
    static session* s = new session;
    return *s;
}

session::session()
{
    sid_ = util::config::value("WECHAT", "sid").toString().toStdString();
}

void session::set_sid(const std::string& sid)
{
    sid_ = sid;
    util::config::set_value("WECHAT", "sid", QString::fromStdString(sid_));
}

bool session::clear()
{
    status_ = 0;
    extra_.clear();
    sid_.clear();
    return platform::os::remove_path(platform::os::utf8_to_ansi(path_));
}

bool session::expired() const
{
    return QDateTime::currentMSecsSinceEpoch() - start_ms_ > lifetime_ms_;
}

} // namespace util
