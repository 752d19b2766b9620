#include "session.h"

#include "config.h"
#include "log.h"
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
    util::log::set_secret("sid", QString::fromStdString(sid_));
}

void session::set_sid(const std::string& sid)
{
    sid_ = sid;
    util::log::set_secret("sid", QString::fromStdString(sid_));
    util::config::set_value("WECHAT", "sid", QString::fromStdString(sid_));
}

bool session::clear()
{
    status_ = 0;
    extra_.clear();
    sid_.clear();
    // The layer takes UTF-8: a trip through the 8-bit code page would lose
    // the characters a Windows code page lacks.
    return platform::os::remove_path(path_);
}

bool session::expired() const
{
    return QDateTime::currentMSecsSinceEpoch() - start_ms_ > lifetime_ms_;
}

} // namespace util
