// The boss key on Windows: RegisterHotKey on a message-only window of the
// thread that makes the key, so WM_HOTKEY arrives through that thread's
// message loop (Qt's event loop pumps it).
#include "platform/hotkey.h"

#include "platform/log.h"

#include <windows.h>

#include <string>

namespace platform::hotkey {
namespace {

constexpr wchar_t kClass[] = L"morvik-hotkey";

class win_key : public global_key
{
public:
    explicit win_key(std::function<void()> cb) : onPress(std::move(cb))
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &win_key::procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        if (!RegisterClassExW(&wc)) {
            // Made already by an earlier key, or by someone else: then its
            // windows would never pass WM_HOTKEY on to us.
            WNDCLASSEXW existing = {};
            existing.cbSize = sizeof existing;
            if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS || !GetClassInfoExW(wc.hInstance, kClass, &existing)
                || existing.lpfnWndProc != &win_key::procedure) {
                failure = "its window class cannot be registered";
                return;
            }
        }
        window = CreateWindowExW(0, kClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        if (!window) {
            failure = "its window cannot be made (error " + std::to_string(GetLastError()) + ")";
            return;
        }
        SetLastError(ERROR_SUCCESS);
        if (!SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this))
            && GetLastError() != ERROR_SUCCESS) {
            failure = "its window cannot be set up (error " + std::to_string(GetLastError()) + ")";
            DestroyWindow(window);
            window = nullptr;
            return;
        }
        // An id of its own in the range the system keeps for such keys.
        atom = GlobalAddAtomW(L"MORVIK_HotKey");
        if (!atom)
            failure = "no id for it (error " + std::to_string(GetLastError()) + ")";
    }

    ~win_key() override
    {
        release();
        if (window) {
            // Made on another thread, the window outlives this object when
            // it cannot be destroyed from here: it must not call back.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
        if (atom)
            GlobalDeleteAtom(atom);
    }

    bool grab() override
    {
        if (isGrabbed)
            return true;
        if (!window || !atom) {
            log::warning("boss key: F4 cannot be taken (" + failure + "), the key does nothing");
            return false;
        }
        if (!RegisterHotKey(window, atom, 0, VK_F4)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
                log::warning("boss key: F4 is held by another program, the key does nothing");
            else
                log::warning("boss key: F4 cannot be taken (error " + std::to_string(error) + "), the key does nothing");
            return false;
        }
        isGrabbed = true;
        return true;
    }

    void release() override
    {
        if (!isGrabbed)
            return;
        // Only the thread that made the key may give it back; until then
        // the key is still ours.
        if (!UnregisterHotKey(window, atom)) {
            log::warning("boss key: F4 cannot be given back (error " + std::to_string(GetLastError())
                         + "), it stays taken");
            return;
        }
        isGrabbed = false;
    }

    bool grabbed() const override { return isGrabbed; }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_HOTKEY) {
            auto* self = reinterpret_cast<win_key*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (self && self->isGrabbed && self->onPress)
                self->onPress();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    std::function<void()> onPress;
    HWND window = nullptr;
    ATOM atom = 0;
    bool isGrabbed = false;
    std::string failure; // why there is no window or id
};

} // namespace

std::unique_ptr<global_key> make_f4(std::function<void()> on_press)
{
    return std::make_unique<win_key>(std::move(on_press));
}

} // namespace platform::hotkey
