#include "platform/prompt.h"

#include "text_win.h"

namespace platform::prompt {

bool ask_ok_cancel(const std::string& caption, const std::string& text)
{
    // The 8-bit call reads its texts in the system's code page (936 on the
    // Chinese systems the texts are written for).
    const std::string body = win::narrow(win::widen(text), CP_ACP);
    const std::string title = win::narrow(win::widen(caption), CP_ACP);
    return MessageBoxA(nullptr, body.c_str(), title.c_str(), MB_OKCANCEL) == IDOK;
}

} // namespace platform::prompt
