// The desktop's scaling as the X server reports it (runs under Xvfb).
#include "foundation/win_utils.h"
#include "platform/os.h"
#include "temp_env.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Puts `resources` on the display as its resource database (what xrdb
// does); an empty text removes it.
void setResources(const std::string& resources)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    if (resources.empty())
        XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(Scaling, XftDpiCountsAfterTheEnvironment)
{
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty());
    testsupport::TempEnv env;
    struct Case {
        const char* name;
        const char* qt_scale;
        const char* gdk_scale;
        const char* platform;
        std::string resources;
        int percent;
        int level;
    };
    const Case cases[] = {
        {"desktop at 150 %", "", "", "xcb", "Xcursor.size:\t24\nXft.dpi:\t144\n", 150, 2},
        {"desktop at 100 %", "", "", "xcb", "Xft.dpi:\t96\n", 100, 0},
        {"no resources", "", "", "xcb", "", 100, 0},
        {"platform not named", "", "", "", "Xft.dpi:\t120\n", 125, 1},
        {"QT_SCALE_FACTOR first", "2", "", "xcb", "Xft.dpi:\t144\n", 200, 4},
        {"GDK_SCALE before the server", "", "2", "xcb", "Xft.dpi:\t144\n", 200, 4},
        // Offscreen runs never look at the desktop.
        {"offscreen", "", "", "offscreen", "Xft.dpi:\t144\n", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.set("QT_SCALE_FACTOR", c.qt_scale);
        env.set("GDK_SCALE", c.gdk_scale);
        env.set("QT_QPA_PLATFORM", c.platform);
        setResources(c.resources);
        EXPECT_EQ(platform::os::screen_scale_percent(), c.percent);
        EXPECT_EQ(util::win::screen_scale_level(), c.level);
    }
}

} // namespace
