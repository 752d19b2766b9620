// Floating windows on Windows. The desktop window manager always blends
// translucent windows there (since Windows 8 it cannot be switched off), and
// an owned top-level window already stays above its owner.
#include "platform/desktop_window.h"

#include <windows.h>

namespace platform::desktop {
namespace {

class fixed_compositor : public compositor_watch
{
public:
    bool running() const override { return true; }
};

class no_stacking : public stacking_watch
{
};

} // namespace

bool pass_mouse_through(window_id window)
{
    constexpr LONG_PTR through = WS_EX_LAYERED | WS_EX_TRANSPARENT;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
    if (!IsWindow(hwnd))
        return false;
    // Both calls may rightly give 0: only the error says they failed.
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (ex == 0 && GetLastError() != ERROR_SUCCESS)
        return false;
    SetLastError(ERROR_SUCCESS);
    if (SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex | through) == 0 && GetLastError() != ERROR_SUCCESS)
        return false;
    // The window itself may refuse a style while it changes.
    return (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & through) == through;
}

bool stack_above(window_id window, window_id anchor)
{
    HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
    HWND below = GetAncestor(reinterpret_cast<HWND>(static_cast<UINT_PTR>(anchor)), GA_ROOT);
    if (!IsWindow(hwnd) || !below || hwnd == below)
        return false;
    HWND above = GetWindow(below, GW_HWNDPREV); // none: the anchor is the top window
    if (above == hwnd)
        return true;
    return SetWindowPos(hwnd, above ? above : HWND_TOP, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
}

bool screen_position(window_id window, int* x, int* y)
{
    POINT origin{0, 0};
    HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
    if (!IsWindow(hwnd) || !ClientToScreen(hwnd, &origin))
        return false;
    if (x)
        *x = origin.x;
    if (y)
        *y = origin.y;
    return true;
}

bool tell_position(window_id, int, int)
{
    // Every move of a window reaches it as WM_MOVE.
    return false;
}

std::unique_ptr<compositor_watch> watch_compositor(std::function<void(bool)>)
{
    return std::make_unique<fixed_compositor>();
}

std::unique_ptr<stacking_watch> watch_stacking(std::function<void()>)
{
    return std::make_unique<no_stacking>();
}

} // namespace platform::desktop
