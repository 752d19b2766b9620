#include "ferrolet.h"

#include "platform/instance.h"

#include <QCoreApplication>
#include <QProcess>

#include <memory>

const char* const crashDialogToken = "skutom-dyzpn-ajffzl-{PO7H01BR-672H-3736-6TO7-66FNR34W31U6}";

bool isSingleInstance()
{
    // Held until the process ends, like the mutex it stands for.
    static std::unique_ptr<platform::instance::InstanceLock> lock;
    auto candidate = std::make_unique<platform::instance::InstanceLock>(crashDialogToken);
    if (!candidate->acquire(true))
        return false;
    lock = std::move(candidate);
    return true;
}

bool isLaunchedByMainProgram(int argc, char** argv)
{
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
    // The per-executable layer value lives in the Windows registry only.
}

std::optional<QString> fixedLayerValue(const QString& value)
{
    // Upper case of each character's low byte, as the layer value is compared.
    QString upper(value.size(), QChar());
    for (int i = 0; i < value.size(); ++i) {
        const char c = static_cast<char>(value.at(i).unicode() & 0xFF);
        upper[i] = QChar(static_cast<ushort>(static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)));
    }
    static const QString kHigh = QStringLiteral("HIGHDPIAWARE");
    static const QString kGdi = QStringLiteral("GDIDPISCALING DPIUNAWARE");
    int at = upper.indexOf(kHigh);
    int length = kHigh.size();
    if (at < 0) {
        at = upper.indexOf(kGdi);
        length = kGdi.size();
    }
    if (at < 0)
        return std::nullopt;
    QString fixed = value;
    fixed.replace(at, length, QStringLiteral("DPIUNAWARE"));
    return fixed;
}

bool startProcess(const std::string& exePath, const std::string& args)
{
    return QProcess::startDetached(QString::fromLocal8Bit(exePath.c_str()), {QString::fromLocal8Bit(args.c_str())});
}
