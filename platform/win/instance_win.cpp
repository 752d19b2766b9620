/*
 * Allows one instance per name. A named mutex, created owned, marks the first instance. A later
 * instance calls request_restore, which posts a restore command to the first instance's
 * message-only listener window; that window's class is derived from the same name.
 * notify_micro_client posts a bare message to some other program's window, found by its class and
 * title. The listener's procedure reaches its Impl through GWLP_USERDATA.
 */
#include "platform/instance.h"

#include "text_win.h"

namespace platform::instance {
namespace {

// What the second instance posts to the first: the message form of
// ShowWindow(SW_RESTORE).
constexpr UINT kRestoreMessage = WM_SYSCOMMAND;
constexpr WPARAM kRestoreCommand = SC_RESTORE;

// Both sides derive the class from one name, so request_restore finds only the listener started
// with that name; "x" gives L"morvik-restore:x".
std::wstring listener_class(const std::string& name) { return L"morvik-restore:" + win::widen(name); }

} // namespace

// The post does not wait for the other program. The result is false when no window matches both
// class and title, or when the post fails.
bool notify_micro_client(const std::string& window_class, const std::string& title, int message, int)
{
    // The wide call matches the title on any system; the 8-bit one would
    // only on a Chinese one.
    const std::wstring cls = win::widen(window_class);
    const std::wstring caption = win::widen(title);
    HWND window = FindWindowW(cls.c_str(), caption.c_str());
    if (!window)
        return false;
    return PostMessageW(window, static_cast<UINT>(message), 0, 0) != FALSE;
}

struct InstanceLock::Impl
{
    std::wstring name;
    HANDLE mutex = nullptr;
    std::string note;
};

InstanceLock::InstanceLock(const std::string& name) : d(new Impl)
{
    d->name = win::widen(name);
}

InstanceLock::~InstanceLock()
{
    if (d->mutex) {
        ReleaseMutex(d->mutex);
        CloseHandle(d->mutex);
    }
}

// Once the mutex is held, each further call returns Acquired without creating another one.
InstanceLock::Outcome InstanceLock::try_acquire()
{
    if (d->mutex)
        return Outcome::Acquired;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, d->name.c_str());
    // Read at once: ERROR_ALREADY_EXISTS comes with a valid handle, so the code must be checked
    // after success as well.
    const DWORD error = GetLastError();
    if (!mutex) {
        d->note = "CreateMutexW failed with error " + std::to_string(error);
        return Outcome::Failed;
    }
    // The name is taken; our handle is closed so that only the first instance keeps the mutex.
    if (error == ERROR_ALREADY_EXISTS) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return Outcome::HeldByAnother;
    }
    // Held, owned, until the process ends; the system frees it on a crash.
    d->mutex = mutex;
    return Outcome::Acquired;
}

// When the mutex cannot be made, error_means_first decides whether this process counts as first;
// the reason stays in note().
bool InstanceLock::acquire(bool error_means_first)
{
    switch (try_acquire()) {
    case Outcome::Acquired: return true;
    case Outcome::HeldByAnother: return false;
    case Outcome::Failed: break;
    }
    return error_means_first;
}

const std::string& InstanceLock::note() const { return d->note; }

bool request_restore(const std::string& name)
{
    const std::wstring cls = listener_class(name);
    // Only message-only windows are searched, and that is where the listener lives.
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr);
    if (!window)
        return false;
    // The first instance may only come to the front with our leave.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner)
        AllowSetForegroundWindow(owner);
    // SC_RESTORE in wParam is the one command the listener's procedure acts on.
    return PostMessageW(window, kRestoreMessage, kRestoreCommand, 0) != FALSE;
}

struct RestoreListener::Impl
{
    std::wstring cls;
    HWND window = nullptr;
    std::function<void()> on_restore;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // The system uses the low four bits of an SC_ command, so they are masked off before the
        // comparison; 0xF122 reads as SC_RESTORE, 0xF120.
        if (message == kRestoreMessage && (wparam & 0xFFF0) == kRestoreCommand) {
            // The pointer is null until the constructor stores it, so a restore that arrives
            // earlier is only answered with 0.
            auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (impl && impl->on_restore)
                impl->on_restore();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
};

RestoreListener::RestoreListener(const std::string& name, std::function<void()> on_restore) : d(new Impl)
{
    d->on_restore = std::move(on_restore);
    d->cls = listener_class(name);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Impl::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = d->cls.c_str();
    // An existing class is reused; any other failure leaves no window, and listening() then
    // reports false.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    // A message-only window: never shown, found only by FindWindowEx.
    d->window = CreateWindowExW(0, d->cls.c_str(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    if (d->window)
        SetWindowLongPtrW(d->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d.get()));
}

RestoreListener::~RestoreListener()
{
    if (d->window)
        DestroyWindow(d->window);
    // Runs even when no window was made; the result is ignored.
    UnregisterClassW(d->cls.c_str(), GetModuleHandleW(nullptr));
}

bool RestoreListener::listening() const { return d->window != nullptr; }

} // namespace platform::instance
