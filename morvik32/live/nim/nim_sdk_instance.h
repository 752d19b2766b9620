#pragma once
// Loads the IM library and resolves its entries by name, remembering every
// answer (a missing entry too), so each name is looked up once.
#include <map>
#include <string>

namespace nim {

// File name of the IM library in the install folder.
inline constexpr const char* kSdkLibraryName = "libnim.so";

class SDKInstance
{
public:
    SDKInstance();
    // Empties the cache; the library stays loaded.
    virtual ~SDKInstance();

    SDKInstance(const SDKInstance&) = delete;
    SDKInstance& operator=(const SDKInstance&) = delete;

    // Loads search_path + file_name (joined as given). An empty search path
    // means the program's own folder, so the library is never looked for on
    // the system's search path.
    bool LoadSdkDll(const std::string& search_path, const std::string& file_name);
    void UnLoadSdkDll();

    // The entry's address, or null; both are cached.
    void* GetFunction(const std::string& name);

    // Whether a lookup of the name has been made (and its cached answer).
    bool IsCached(const std::string& name, void** address = nullptr) const;

private:
    void* module_ = nullptr;
    std::map<std::string, void*> function_map_;
};

// The process-wide instance, null until Client::Init creates it.
extern SDKInstance* g_nim_sdk_instance;

namespace internal {

// The entry's address through the instance; when it is missing prints the
// not-found line and gives null.
void* Entry(const char* name);

template <typename F>
F Entry(const char* name)
{
    return reinterpret_cast<F>(Entry(name));
}

// Runs an adapter body; nothing thrown inside may cross into the library.
template <typename Body>
void Guard(const char* adapter, Body&& body) noexcept;

void ReportAdapterFailure(const char* adapter, const char* what) noexcept;

template <typename Body>
void Guard(const char* adapter, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        ReportAdapterFailure(adapter, e.what());
    } catch (...) {
        ReportAdapterFailure(adapter, "unknown exception");
    }
}

} // namespace internal
} // namespace nim
