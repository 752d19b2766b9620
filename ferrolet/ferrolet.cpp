/*
 * Wraps the platform layer for the crash dialog's start-up: a single-instance lock named by the
 * token, the token check on argv[1], the DPI settings and starting a process. fixedLayerValue
 * converts between QString and UTF-16 strings around the registry rule.
 */
#include "ferrolet.h"

#include "platform/instance.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <QCoreApplication>

#include <memory>

const char* const crashDialogToken = "skutom-dyzpn-ajffzl-{PO7H01BR-672H-3736-6TO7-66FNR34W31U6}";

bool isSingleInstance()
{
    // Held until the process ends, like the mutex it stands for.
    static std::unique_ptr<platform::instance::InstanceLock> lock;
    auto candidate = std::make_unique<platform::instance::InstanceLock>(crashDialogToken);
    // A failed acquire destroys the candidate, so the static stays empty and no lock is held.
    if (!candidate->acquire(true))
        return false;
    // Moving the lock into the function-local static keeps it alive until the process ends.
    lock = std::move(candidate);
    return true;
}

bool isLaunchedByMainProgram(int argc, char** argv)
{
    // Guards against a missing argument before argv[1] is read.
    if (argc < 2 || !argv || !argv[1])
        return false;
    return QString::fromUtf8(argv[1]).compare(QLatin1String(crashDialogToken), Qt::CaseInsensitive) == 0;
}

void setProcessDpiUnaware()
{
    // Unaware on Windows means the system scales the window; here Qt does.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

void fixAppCompatDpiLayer()
{
    // The value is named by this executable's own path.
    const std::u16string exe = platform::os::utf8_to_utf16(platform::paths::executable_path());
    if (!exe.empty())
        platform::registry::fix_dpi_layer(platform::registry::kAppCompatLayersKey, exe);
}

std::optional<QString> fixedLayerValue(const QString& value)
{
    const std::optional<std::u16string> fixed =
        platform::registry::dpi_unaware_layers(std::u16string(reinterpret_cast<const char16_t*>(value.utf16()),
                                                              static_cast<size_t>(value.size())));
    // When the rule reports no change, nullopt is passed through unchanged.
    if (!fixed)
        return std::nullopt;
    return QString::fromUtf16(fixed->data(), static_cast<int>(fixed->size()));
}

bool startProcess(const std::string& exePath, const std::string& args)
{
    return platform::process::start(exePath, args);
}
