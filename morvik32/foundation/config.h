#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace util::config {

// The process-wide "globalconfig.ini"; the first call opens it and forces
// it to the schema.
QSettings& settings();

QVariant value(const QString& group, const QString& key);
void set_value(const QString& group, const QString& key, const QVariant& value);
bool contains(const QString& group, const QString& key);

struct schema_row
{
    const char* group;
    const char* key;
    QString default_value;
};
// The 14 keys the file may hold, in order, with their defaults.
const std::vector<schema_row>& schema();

QSettings* open_settings(const QString& path);
void apply_schema(QSettings& s);
bool take_key(QStringList& list, const QString& key);

class setting
{
public:
    static setting* instance();
    void save();

    bool bosskeys = true;
    bool backgroundvolume = true;
    bool operatevolume = true;
    bool interfacezoom = true;
    bool interfacezoomTips = true;
    int updateLevel = 0;
    int updateVersionCode = 0;
    QString updateAppName;

private:
    setting() = default;
    void load();
};

class yingshi
{
public:
    static yingshi* instance();
    void save();
    // Fetches a new video access token unless the stored one is still valid.
    // Blocks the caller for the request (up to 5000 ms).
    void refresh_token(bool force);

    QString authAddress;
    QString platformAddress;
    QString token;
    QString requsetTokenAddress;
    QString expireTime;
    QString appKey;

private:
    yingshi() = default;
    void load();
    void on_token_reply(int status, const std::string& body);
};

} // namespace util::config
