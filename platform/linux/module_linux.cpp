#include "platform/module.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QString>

#include <dlfcn.h>
#include <link.h>

namespace platform::module {
namespace {

// The loader's list of this process's modules, the executable first.
link_map* first_module()
{
    static link_map* const first = [] {
        link_map* map = nullptr;
        void* self = dlopen(nullptr, RTLD_LAZY);
        if (!self || dlinfo(self, RTLD_DI_LINKMAP, &map) != 0)
            return static_cast<link_map*>(nullptr);
        return map;
    }();
    return first;
}

} // namespace

Handle executable() { return first_module(); }

std::string path(Handle module)
{
    if (!module)
        return paths::executable_path();
    // glibc's handles are the loader's own entries: a handle is only
    // compared with them, never read, so any value is safe to pass.
    for (link_map* map = first_module(); map; map = map->l_next) {
        if (map != module)
            continue;
        // The executable's entry carries no name.
        if (map == first_module())
            return paths::executable_path();
        return map->l_name ? map->l_name : "";
    }
    return {};
}

const char* separators() { return "/"; }

std::wstring app_file_path()
{
    std::string whole = paths::executable_path();
    if (whole.empty() && QCoreApplication::instance())
        return QCoreApplication::applicationFilePath().toStdWString();
    return QString::fromStdString(whole).toStdWString();
}

} // namespace platform::module
