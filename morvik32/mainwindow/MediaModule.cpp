#include "MediaModule.h"

#include "foundation/paths.h"

#include "platform/sound.h"

#include <QDebug>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace media {
namespace {

QMutex lock;
QString file;
SoundCheck check;
bool tried = false;
std::atomic<module_port*> loaded{nullptr};

} // namespace

module_port* module()
{
    QMutexLocker guard(&lock);
    if (!tried) {
        tried = true;
        // Without anywhere to play to, every player's sink would look for a
        // sound server again and say it found none: no players at all.
        std::string why;
        if (!(check ? check(&why) : platform::sound::output_available(&why))) {
            qWarning().noquote() << "sounds are off:" << QString::fromStdString(why);
            return nullptr;
        }
        // By absolute path from the program's folder, never the search path.
        const QString path =
            file.isEmpty() ? QString::fromStdString(util::path::exe_dir()) + "/" + kMediaLibrary : file;
        QLibrary library(path);
        module_fn entry = nullptr;
        if (library.load())
            entry = reinterpret_cast<module_fn>(library.resolve(kMediaEntry));
        if (entry)
            loaded = entry();
        if (!loaded)
            qWarning().noquote() << "media library not loaded, no sound:" << library.errorString();
    }
    return loaded;
}

bool moduleLoaded() { return loaded != nullptr; }

void setModuleFile(const QString& path)
{
    QMutexLocker guard(&lock);
    file = path;
}

void setSoundCheck(SoundCheck soundCheck)
{
    QMutexLocker guard(&lock);
    check = std::move(soundCheck);
}

} // namespace media
