#pragma once
#include <QLibrary>

#include <string>

namespace danmaku {

// One entry of the run-time library. Resolved once, here; a missing library
// or entry leaves the pointer null, and calling then gives the fallback.
template <typename R, typename... Args>
class dll_function
{
public:
    using pointer = R (*)(Args...);

    dll_function(QLibrary& library, const char* entry, R fallback)
        : library_name_(library.fileName().toStdString()), entry_name_(entry), fallback_(fallback)
    {
        if (!library.isLoaded())
            library.load();
        if (library.isLoaded())
            function_ = reinterpret_cast<pointer>(library.resolve(entry));
    }

    R operator()(Args... args) const { return function_ ? function_(args...) : fallback_; }

    bool resolved() const { return function_ != nullptr; }
    const std::string& library_name() const { return library_name_; }
    const std::string& entry_name() const { return entry_name_; }

private:
    std::string library_name_;
    std::string entry_name_;
    pointer function_ = nullptr;
    R fallback_;
};

} // namespace danmaku
