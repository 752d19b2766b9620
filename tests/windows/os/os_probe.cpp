// The other process of the module and DPI tests. It imports no library that
// loads SHCore.dll, so a same-named file beside it is loaded only when
// someone asks for that name. Modes:
//   modules <library>    loads <library> by its full path and prints what
//                        the module calls say of it and of the executable,
//                        one "key=value" line each (UTF-8), then the same
//                        for the library once it is freed
//   process-dpi <0|1|2>  sets the process's DPI awareness through its
//                        wrapper; prints 1 or 0
//   bare-load <name>     loads <name> as a bare name, as the system searches
//                        for it, and calls its SetProcessDpiAwareness(2);
//                        prints the loaded file's path
#include "win_utils.h"
#include "../win_test_util.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using namespace win_test;

void line(const char* key, const std::string& value) { std::printf("%s=%s\n", key, value.c_str()); }

void describe(const char* prefix, void* module)
{
    line((std::string(prefix) + "path").c_str(), util::win::module_path(module));
    line((std::string(prefix) + "dir").c_str(), util::win::module_dir(module));
    line((std::string(prefix) + "name").c_str(), util::win::module_name(module));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"modules") {
        describe("null.", nullptr);
        describe("exe.", GetModuleHandleW(nullptr));
        line("app_file_path", narrow(util::win::app_file_path()));
        HMODULE library = LoadLibraryW(argv[2]);
        if (!library)
            return 3;
        describe("library.", library);
        // An address inside the library that is not its handle.
        describe("inside.", reinterpret_cast<char*>(library) + 16);
        FreeLibrary(library);
        describe("freed.", library);
        return 0;
    }
    if (mode == L"process-dpi") {
        const std::wstring level = argv[2];
        bool ok = false;
        if (level == L"2")
            ok = util::win::set_process_per_monitor_dpi_aware();
        else if (level == L"1")
            ok = util::win::set_process_system_dpi_aware();
        else if (level == L"0")
            ok = util::win::set_process_dpi_unaware();
        else
            return 2;
        std::printf("%d\n", ok ? 1 : 0);
        return 0;
    }
    if (mode == L"bare-load") {
        HMODULE library = LoadLibraryW(argv[2]);
        if (!library)
            return 3;
        using Set = HRESULT(WINAPI*)(int);
        if (auto set = reinterpret_cast<Set>(reinterpret_cast<void*>(GetProcAddress(library, "SetProcessDpiAwareness"))))
            set(2);
        std::printf("%s\n", util::win::module_path(library).c_str());
        FreeLibrary(library);
        return 0;
    }
    return 2;
}
