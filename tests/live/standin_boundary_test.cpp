// No exception leaves an exported entry of the three stand-in libraries: an
// entry whose body throws answers its failure value, through the real
// loader, and the library works on afterwards.
#include "live_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <string>

namespace {

struct Library
{
    // Never unloaded: the libraries' threads may still run at the end.
    explicit Library(const char* file)
        : handle(dlopen((livetest::bin_dir() + "/" + file).c_str(), RTLD_NOW | RTLD_NODELETE))
    {
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename F>
    F get(const char* name) const
    {
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
    void* handle;
};

struct Case
{
    const char* library;
    const char* script; // the library's control that makes an entry throw
    const char* entry;
    // Calls the entry; true when it answered the entry's failure value.
    std::function<bool(const Library&)> callFails;
};

TEST(StandinBoundary, AThrowingEntryAnswersItsFailureValue)
{
    const Case cases[] = {
        {"libnim.so", "standin_im_script_throw", "nim_client_init",
         [](const Library& l) { return !l.get<bool (*)(const char*, const char*, const char*)>("nim_client_init")("d", "", "{}"); }},
        {"libnim.so", "standin_im_script_throw", "nim_client_get_login_state",
         [](const Library& l) { return l.get<int (*)(const char*)>("nim_client_get_login_state")("") == -1; }},
        {"libnim.so", "standin_im_script_throw", "nim_client_relogin",
         [](const Library& l) {
             l.get<void (*)(const char*)>("nim_client_relogin")("");
             return true;
         }},
        {"libnim.so", "standin_im_script_throw", "nim_talk_get_attachment_path_from_msg",
         [](const Library& l) {
             char* path = l.get<char* (*)(const char*)>("nim_talk_get_attachment_path_from_msg")("{}");
             l.get<void (*)(void*)>("nim_global_free_buf")(path);
             return path == nullptr;
         }},
        {"libbarrage.so", "standin_barrage_script_throw", "barrage_init",
         [](const Library& l) { return l.get<int (*)()>("barrage_init")() == INT_MIN; }},
        {"libbarrage.so", "standin_barrage_script_throw", "barrage_get_gift_name",
         [](const Library& l) { return l.get<const char* (*)(int)>("barrage_get_gift_name")(1) == nullptr; }},
        {"libOpenNetStream.so", "standin_video_script_throw", "OpenSDK_InitLib",
         [](const Library& l) {
             return l.get<int (*)(const char*, const char*, const char*)>("OpenSDK_InitLib")("a", "p", "k") == -1;
         }},
        {"libOpenNetStream.so", "standin_video_script_throw", "OpenSDK_GetLastErrorDesc",
         [](const Library& l) { return l.get<const char* (*)()>("OpenSDK_GetLastErrorDesc")() == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Library library(c.library);
        ASSERT_NE(library.handle, nullptr) << dlerror();
        auto script = library.get<void (*)(const char*)>(c.script);
        ASSERT_NE(script, nullptr);
        script(c.entry);
        EXPECT_TRUE(c.callFails(library));
        // Only that call failed: the next one works.
        EXPECT_FALSE(c.callFails(library) && std::string(c.entry) != "nim_client_relogin");
    }
}

} // namespace
