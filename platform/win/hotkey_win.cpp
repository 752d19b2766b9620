// The boss key on Windows: RegisterHotKey on a message-only window of the
// thread that makes the key, so WM_HOTKEY arrives through that thread's
// message loop (Qt's event loop pumps it).
#include "platform/hotkey.h"

#include "platform/log.h"

#include <windows.h>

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
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, kClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        if (window)
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // An id of its own in the range the system keeps for such keys.
        atom = GlobalAddAtomW(L"MORVIK_HotKey");
    }

    ~win_key() override
    {
        release();
        if (window)
            DestroyWindow(window);
        if (atom)
            GlobalDeleteAtom(atom);
    }

    bool grab() override
    {
        if (isGrabbed)
            return true;
        if (!window || !atom)
            return false;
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
        UnregisterHotKey(window, atom);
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
};

} // namespace

std::unique_ptr<global_key> make_f4(std::function<void()> on_press)
{
    return std::make_unique<win_key>(std::move(on_press));
}

} // namespace platform::hotkey
