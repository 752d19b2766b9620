#pragma once
// Work that a window's first picture does not need, run once it is painted.
#include <functional>

class QWidget;

namespace morvik::startup {

// Runs `work` on the GUI thread once `widget` has painted for the first
// time, queued behind that paint, so that it never holds up the first
// picture. Once only; nothing runs when the widget goes first.
void afterFirstPaint(QWidget* widget, std::function<void()> work);

} // namespace morvik::startup
