#pragma once
#include <QString>

namespace korrin::crash {

// Crash capture into the dumps folder. This build has no capture yet:
// init() reports failure, which start-up logs and survives.
class reporter
{
public:
    static reporter& instance();
    bool init(const QString& dump_dir);

private:
    reporter() = default;
};

} // namespace korrin::crash
