#include "platform/library.h"

#include <dlfcn.h>

namespace platform::library {

void* open(const std::string& name, std::string* error)
{
    // Entries resolved at once (a missing one fails here, not in a call
    // later), and kept out of the global scope the program resolves from.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* why = dlerror();
        *error = why ? why : name + ": cannot be loaded";
    }
    return handle;
}

void* resolve(void* handle, const char* entry)
{
    if (!handle || !entry)
        return nullptr;
    return dlsym(handle, entry);
}

} // namespace platform::library
