/*
 * Opens the process-wide "globalconfig.ini" and forces it to a fixed schema of grouped keys with
 * defaults: missing keys get their default, keys outside the schema are dropped, and a file Qt
 * cannot parse is moved aside. The setting and yingshi singletons load their fields from that file
 * once, on first use, and write them back through save(). yingshi also fetches a video access
 * token from the API, keeping the stored one while its expiry time lies ahead.
 */
#include "config.h"

#include "api/http/transport.h"
#include "log.h"
#include "paths.h"
#include "platform/paths.h"
#include "service_config.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <limits>

namespace util::config {

const std::vector<schema_row>& schema()
{
    // Built once, on the first call, so the service values read here are those present at that
    // moment.
    static const std::vector<schema_row> rows = [] {
        const QString platform_address = util::service::value(util::service::kVideoPlatformAddress);
        return std::vector<schema_row>{
            {"YINGSHI", "authAddress", util::service::value(util::service::kVideoAuthAddress)},
            {"YINGSHI", "platformAddress", platform_address},
            {"YINGSHI", "requsetTokenAddress", platform_address + "/api/lapp/token/get"},
            {"YINGSHI", "token", ""},
            {"YINGSHI", "expireTime", ""},
            {"SETTING", "bosskeys", "true"},
            {"SETTING", "backgroundvolume", "true"},
            {"SETTING", "operatevolume", "true"},
            {"SETTING", "interfacezoom", "true"},
            {"SETTING", "interfacezoomTips", "true"},
            {"SETTING", "updateLevel", "0"},
            {"SETTING", "updateAppName", ""},
            {"SETTING", "updateVersionCode", "0"},
            {"WECHAT", "sid", ""},
        };
    }();
    return rows;
}

bool take_key(QStringList& list, const QString& key)
{
    // Removes only the first occurrence and reports whether the key was there.
    const int i = list.indexOf(key);
    if (i < 0)
        return false;
    list.removeAt(i);
    return true;
}

void apply_schema(QSettings& s)
{
    QStringList known;
    for (const schema_row& row : schema()) {
        const QString full = QString::fromLatin1(row.group) + "/" + QString::fromLatin1(row.key);
        known << full;
        // Existing values are kept; only absent keys take the schema default.
        if (!s.contains(full))
            s.setValue(full, row.default_value);
    }
    // Whatever is left after the known keys are taken out is stray.
    QStringList stale = s.allKeys();
    for (const QString& key : known)
        take_key(stale, key);
    if (stale.isEmpty())
        return;
    // QSettings::remove reads a key as a group too and folds its slashes
    // ("" is everything, "WECHAT" takes "WECHAT/sid" along, "WECHAT//sid" is
    // "WECHAT/sid"), so removing strays one by one can take known keys with
    // them. Keep the known values, empty the file, put them back.
    QVariantList values;
    for (const QString& key : known)
        values << s.value(key);
    // Clearing and rewriting keeps every known value, including ones that matched their default.
    s.clear();
    for (int i = 0; i < known.size(); ++i)
        s.setValue(known[i], values[i]);
}

QSettings* open_settings(const QString& path)
{
    // The caller owns the returned object.
    auto* s = new QSettings(path, QSettings::IniFormat);
    (void)s->allKeys(); // the file is read on first access; status() needs it read
    if (s->status() == QSettings::FormatError) {
        // Keep the file Qt could not read whole aside, and start a clean one
        // from every value it could still read: one bad line must not cost
        // the session or the user's switches.
        QVariantMap readable;
        for (const schema_row& row : schema()) {
            const QString full = QString::fromLatin1(row.group) + "/" + QString::fromLatin1(row.key);
            if (s->contains(full))
                readable.insert(full, s->value(full));
        }
        delete s;
        const QString aside = path + ".bad";
        // QFile::rename does not overwrite an existing file, so an older ".bad" copy is removed
        // first.
        QFile::remove(aside);
        QFile::rename(path, aside);
        s = new QSettings(path, QSettings::IniFormat);
        // Only schema keys carry over; any other readable key is lost with the bad file.
        for (auto it = readable.cbegin(); it != readable.cend(); ++it)
            s->setValue(it.key(), it.value());
    }
    apply_schema(*s);
    s->sync();
    // The file holds the session id: owner only.
    if (QFile::exists(path))
        platform::paths::make_private(QFile::encodeName(path).toStdString(), false);
    return s;
}

QSettings& settings()
{
    // Opened once and never deleted, so it lives for the whole process.
    static QSettings* s = open_settings(util::path::app_data_dir() + "/" + "globalconfig.ini");
    return *s;
}

QVariant value(const QString& group, const QString& key)
{
    return settings().value(group + "/" + key);
}

void set_value(const QString& group, const QString& key, const QVariant& v)
{
    settings().setValue(group + "/" + key, v);
}

bool contains(const QString& group, const QString& key)
{
    return settings().contains(group + "/" + key);
}

setting* setting::instance()
{
    static setting* record = [] {
        auto* r = new setting;
        // Loaded once; later changes to the file are not read back into these fields.
        r->load();
        return r;
    }();
    return record;
}

void setting::load()
{
    const QString g = QStringLiteral("SETTING");
    // The defaults are the text "true", which QVariant::toBool reads as true.
    bosskeys = value(g, "bosskeys").toBool();
    backgroundvolume = value(g, "backgroundvolume").toBool();
    operatevolume = value(g, "operatevolume").toBool();
    interfacezoom = value(g, "interfacezoom").toBool();
    interfacezoomTips = value(g, "interfacezoomTips").toBool();
    updateLevel = value(g, "updateLevel").toInt();
    updateAppName = value(g, "updateAppName").toString();
    updateVersionCode = value(g, "updateVersionCode").toInt();
}

void setting::save()
{
    const QString g = QStringLiteral("SETTING");
    set_value(g, "bosskeys", bosskeys);
    set_value(g, "backgroundvolume", backgroundvolume);
    set_value(g, "operatevolume", operatevolume);
    set_value(g, "interfacezoom", interfacezoom);
    set_value(g, "interfacezoomTips", interfacezoomTips);
    set_value(g, "updateLevel", updateLevel);
    set_value(g, "updateAppName", updateAppName);
    set_value(g, "updateVersionCode", updateVersionCode);
}

yingshi* yingshi::instance()
{
    static yingshi* record = [] {
        auto* r = new yingshi;
        r->load();
        return r;
    }();
    return record;
}

void yingshi::load()
{
    const QString g = QStringLiteral("YINGSHI");
    // appKey comes from the service configuration, not from the file, and save() does not write
    // it.
    authAddress = value(g, "authAddress").toString();
    platformAddress = value(g, "platformAddress").toString();
    token = value(g, "token").toString();
    // The token is registered with the log under "video token" each time it is loaded or replaced.
    util::log::set_secret("video token", token);
    expireTime = value(g, "expireTime").toString();
    requsetTokenAddress = value(g, "requsetTokenAddress").toString();
    appKey = util::service::value(util::service::kVideoAppKey);
}

void yingshi::save()
{
    const QString g = QStringLiteral("YINGSHI");
    set_value(g, "authAddress", authAddress);
    set_value(g, "platformAddress", platformAddress);
    set_value(g, "token", token);
    set_value(g, "requsetTokenAddress", requsetTokenAddress);
    set_value(g, "expireTime", expireTime);
}

namespace {
qint64 to_int64(double v)
{
    // Clamps to the qint64 range before casting: NaN and infinities give 0, and values at or
    // beyond about ±9.2e18 (just inside the limits) give the limit, so the cast never overflows.
    // Example: 1.5e19 gives the maximum.
    if (!std::isfinite(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}
} // namespace

void yingshi::refresh_token(bool force)
{
    // expireTime is compared as milliseconds since the epoch; unparseable text gives expiry 0, so
    // a new token is fetched. force skips this check entirely.
    if (!force && !token.isEmpty() && !expireTime.isEmpty()) {
        bool ok = false;
        const double parsed = expireTime.toDouble(&ok);
        const qint64 expiry = ok ? to_int64(parsed) : 0;
        if (QDateTime::currentMSecsSinceEpoch() < expiry)
            return;
    }
    // The same debug switch as every other request (see the common query).
    const QByteArray debug = QUrl::toPercentEncoding(util::service::value(util::service::kApiDebug));
    const std::string url =
        util::service::value(util::service::kApiBase).toStdString() + "grant/ys/token?debug=" + debug.toStdString();
    const auto result = web::http::post_sync(url, std::string(), std::chrono::milliseconds(5000));
    // A transfer that did not finish clears the token in memory but leaves the file unchanged.
    if (!std::get<0>(result)) {
        token.clear();
        return;
    }
    on_token_reply(std::get<1>(result), std::get<2>(result));
}

void yingshi::on_token_reply(int status, const std::string& body)
{
    // An error page or a reply without a token is no token: keep the file
    // as it is instead of overwriting it with empty values.
    const QByteArray latin1 = QString::fromUtf8(body.data(), int(body.size())).toLatin1();
    // A body that is not JSON, or has no "data" object, yields an empty object, so accessToken is
    // not a string and the reply counts as no token.
    const QJsonObject data = QJsonDocument::fromJson(latin1).object().value("data").toObject();
    const QJsonValue access = data.value("accessToken");
    if (status != 200 || !access.isString()) {
        token.clear();
        return;
    }
    token = access.toString();
    util::log::set_secret("video token", token);
    // A missing expireTime is stored as "0", which makes the next non-forced refresh fetch again.
    expireTime = QString::number(to_int64(data.value("expireTime").toDouble(0)));
    // Writes every YINGSHI field back, not only the token and expiry.
    save();
}

} // namespace util::config
