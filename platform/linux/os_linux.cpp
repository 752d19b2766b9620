/*
 * Linux answers for platform::os. Windows version queries report nothing, and the 8-bit code page
 * is treated as UTF-8, with UTF-16 going through QString. The screen scale comes from
 * QT_SCALE_FACTOR, then GDK_SCALE, then the X server's Xft.dpi, and is otherwise 100 percent. DPI
 * awareness maps onto Qt's high-DPI attributes and only works before the application object
 * exists.
 */
#include "platform/os.h"
#include "platform/linux/xresources.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <sstream>

#include <X11/Xlib.h>
#include <malloc.h>

namespace platform::os {

bool system_file_version(const std::string&, unsigned& major, unsigned& minor)
{
    // Outputs are zeroed even though the answer is always false.
    major = minor = 0;
    return false;
}

bool is_version_or_greater(unsigned, unsigned, unsigned) { return false; }

bool has_windows_version() { return false; }

namespace {
int percent_from_env(const char* name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        return 0;
    bool ok = false;
    const double f = v.toDouble(&ok);
    if (!ok || f <= 0.0)
        return 0;
    // For example "1.5" gives 150. An unset, unparsable, zero or negative value gives 0, so the
    // next source is tried.
    return static_cast<int>(std::lround(f * 100.0));
}

// The X server's resource database (what `xrdb -query` prints), or "" when
// there is no X display to ask. Only for the xcb platform: offscreen and
// other platforms never look at the desktop's settings.
std::string x_resources()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An unset platform counts as xcb.
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    if (qgetenv("DISPLAY").isEmpty())
        return {};
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const char* text = XResourceManagerString(display);
    // The string belongs to the display, so it is copied before XCloseDisplay.
    std::string out = text ? text : "";
    XCloseDisplay(display);
    return out;
}

} // namespace

int xft_dpi_percent(const std::string& resources)
{
    std::istringstream in(resources);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t");
        // Leading blanks are allowed, and the colon check below rejects longer names such as
        // "Xft.dpiX".
        if (first == std::string::npos || line.compare(first, 7, "Xft.dpi") != 0)
            continue;
        auto colon = line.find_first_not_of(" \t", first + 7);
        if (colon == std::string::npos || line[colon] != ':')
            continue;
        const QByteArray value = QByteArray::fromStdString(line.substr(colon + 1)).trimmed();
        bool ok = false;
        const double dpi = value.toDouble(&ok);
        // The first Xft.dpi line decides: a bad value gives 0 without looking further. !(dpi > 0)
        // also rejects NaN, and the cap is 9600 dpi.
        if (!ok || !(dpi > 0.0) || dpi > 96.0 * 100)
            return 0;
        // For example "Xft.dpi:\t144" gives 150, and 120 gives 125.
        return static_cast<int>(std::lround(dpi * 100.0 / 96.0));
    }
    return 0;
}

int screen_scale_percent()
{
    if (int p = percent_from_env("QT_SCALE_FACTOR"))
        return p;
    if (int p = percent_from_env("GDK_SCALE"))
        return p;
    if (int p = xft_dpi_percent(x_resources()))
        return p;
    return 100;
}

bool set_process_dpi_awareness(int level)
{
    // Qt's attributes only count before the application object exists.
    if (QCoreApplication::instance())
        return false;
    // Level 0 enables Qt's high-DPI scaling, and any other level disables it.
    if (level == 0) {
        QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, false);
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    } else {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
        QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
        // Qt applies this factor even with high-DPI scaling disabled, so
        // "no scaling" would still scale.
        qunsetenv("QT_SCALE_FACTOR");
    }
    return true;
}

bool set_thread_dpi_awareness_context(int) { return false; }

// The 8-bit code page is UTF-8 here.
std::string ansi_to_utf8(const std::string& text) { return text; }
std::string utf8_to_ansi(const std::string& text) { return text; }

std::u16string utf8_to_utf16(const std::string& text)
{
    const QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // QString's 16-bit code units are reused as char16_t, which has the same size.
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

std::string utf16_to_utf8(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size())).toStdString();
}

std::u16string ansi_to_utf16(const std::string& text) { return utf8_to_utf16(text); }
std::string utf16_to_ansi(const std::u16string& text) { return utf16_to_utf8(text); }

bool remove_path(const std::string& path)
{
    if (path.empty())
        return false;
    return std::remove(path.c_str()) == 0;
}

bool limit_allocator_arenas(int count)
{
    // Counts of 0 or less are refused without calling mallopt, which returns 1 on success.
    return count > 0 && mallopt(M_ARENA_MAX, count) == 1;
}

} // namespace platform::os
