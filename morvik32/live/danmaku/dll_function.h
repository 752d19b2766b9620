#pragma once
#include <QLibrary>

#include <mutex>
#include <string>

namespace danmaku {

// Entries of one library may be resolved first on different threads; a
// QLibrary object is not loaded from two at once.
inline std::mutex& library_load_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// One entry of the run-time library, resolved on its first call: the
// library (and the libraries it brings, libcurl's tree among them) is loaded
// then, not when its owner is made during the window's construction. A
// missing library or entry leaves the pointer null, and calling then gives
// the fallback.
template <typename R, typename... Args>
class dll_function
{
public:
    using pointer = R (*)(Args...);

    dll_function(QLibrary& library, const char* entry, R fallback)
        : library_(library), library_name_(library.fileName().toStdString()), entry_name_(entry), fallback_(fallback)
    {
    }

    R operator()(Args... args) const
    {
        const pointer function = resolve();
        return function ? function(args...) : fallback_;
    }

    bool resolved() const { return resolve() != nullptr; }
    const std::string& library_name() const { return library_name_; }
    const std::string& entry_name() const { return entry_name_; }

private:
    // Once, whichever thread calls first (the library's own thread may).
    pointer resolve() const
    {
        std::call_once(once_, [this] {
            std::lock_guard<std::mutex> lock(library_load_mutex());
            if (!library_.isLoaded())
                library_.load();
            if (library_.isLoaded())
                function_ = reinterpret_cast<pointer>(library_.resolve(entry_name_.c_str()));
        });
        return function_;
    }

    QLibrary& library_;
    std::string library_name_;
    std::string entry_name_;
    mutable std::once_flag once_;
    mutable pointer function_ = nullptr;
    R fallback_;
};

} // namespace danmaku
