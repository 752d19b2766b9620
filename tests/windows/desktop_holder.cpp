// Holds wine's desktop open for the whole Windows suite. Wine starts its
// desktop process from the first program that needs a desktop, handing it
// that program's output, and closes the desktop a second after its last
// user has gone; the next program then starts it again. Started once before
// any test, with nothing on its output, and staying a user of the desktop,
// this program keeps every test from starting (and owning) it.
//   desktop_holder.exe
// It writes "desktop-held" into its working folder once the desktop is
// up, and then waits until the wine server is ended.
#include <windows.h>

int wmain()
{
    // Asking for the desktop window starts the desktop process and attaches
    // this thread to the desktop.
    if (!GetDesktopWindow())
        return 1;
    HANDLE ready = CreateFileW(L"desktop-held", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    for (;;)
        Sleep(INFINITE);
}
