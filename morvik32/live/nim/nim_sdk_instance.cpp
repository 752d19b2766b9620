/*
 * Loads the IM library and hands its entry points to the wrapper's modules. SDKInstance keeps the
 * module handle and a name-to-address cache; internal::Entry reaches it through the process-wide
 * g_nim_sdk_instance. Load the library before any lookup, since a lookup made while no module is
 * loaded caches null for that name. ReportAdapterFailure is where Guard logs what a callback
 * adapter threw.
 */
#include "nim_sdk_instance.h"

#include "nim_utf.h"

#include "foundation/paths.h"

#include <QtGlobal>

#include <cstdio>
#include <dlfcn.h>

namespace nim {

SDKInstance* g_nim_sdk_instance = nullptr;

SDKInstance::SDKInstance() = default;

SDKInstance::~SDKInstance()
{
    function_map_.clear();
}

bool SDKInstance::LoadSdkDll(const std::string& search_path, const std::string& file_name)
{
    std::string dir = search_path;
    // Only the program's folder gets a slash added; a non-empty search_path is concatenated
    // unchanged and must end with its own slash.
    if (dir.empty()) {
        dir = util::path::exe_dir();
        if (!dir.empty())
            dir += "/";
    }
    const std::string joined = dir + file_name;
    // The path goes through the same UTF-16 round trip as on other systems,
    // so a path that is not valid UTF-8 fails here instead of loading
    // something else.
    std::u16string wide;
    std::string path;
    if (!UTF8ToUTF16(joined.data(), joined.size(), wide) || !UTF16ToUTF8(wide.data(), wide.size(), path)
        || path.empty() || path.front() != '/') {
        return false;
    }
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here rather than on the
    // first call; RTLD_LOCAL keeps the library's symbols from resolving later loads.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qWarning("IM library not loaded: %s", dlerror());
        return false;
    }
    module_ = handle;
    return true;
}

void SDKInstance::UnLoadSdkDll()
{
    if (module_) {
        dlclose(module_);
        module_ = nullptr;
    }
}

void* SDKInstance::GetFunction(const std::string& name)
{
    auto it = function_map_.find(name);
    if (it != function_map_.end())
        return it->second;
    void* address = module_ ? dlsym(module_, name.c_str()) : nullptr;
    // A null answer is cached too, so a missing entry is asked for only once; it stays null until
    // the instance is destroyed.
    function_map_.emplace(name, address);
    return address;
}

bool SDKInstance::IsCached(const std::string& name, void** address) const
{
    auto it = function_map_.find(name);
    if (it == function_map_.end())
        return false;
    if (address)
        *address = it->second;
    return true;
}

namespace internal {

void* Entry(const char* name)
{
    // Before the instance exists every name gives null and prints the not-found line.
    void* address = g_nim_sdk_instance ? g_nim_sdk_instance->GetFunction(name) : nullptr;
    if (!address) {
        std::printf("function [ %s ] not found \n", name);
        std::fflush(stdout);
    }
    return address;
}

void ReportAdapterFailure(const char* adapter, const char* what) noexcept
{
    qWarning("IM callback %s failed: %s", adapter, what);
}

} // namespace internal
} // namespace nim
