#pragma once
// Whether the desktop blends translucent windows, followed while the
// program runs: a compositor can start or stop at any time. Without one,
// a translucent window shows black wherever it is clear.
#include <QObject>

#include <memory>

namespace platform::desktop {
class compositor_watch;
}

class Compositor : public QObject
{
    Q_OBJECT
public:
    // Made on first use, on the GUI thread; lives as long as the program.
    static Compositor* instance();
    ~Compositor() override;

    bool running() const { return on; }
    // As if a compositor had started or stopped (tests; the watch itself).
    void setRunning(bool running);

signals:
    void changed(bool running);

private:
    Compositor();

    std::unique_ptr<platform::desktop::compositor_watch> watch;
    bool on = true;
};

// Gives every translucent top-level window of the program, from now on, a
// look that holds without a compositor: shaped to what it draws. A window
// that shapes itself sets the property kOwnShape to true before it is shown.
namespace TranslucentFallback {
constexpr const char* kOwnShape = "morvikOwnShape";
void install();
// For one window (install() does this for each at its first show).
void keepShaped(QWidget* window);
} // namespace TranslucentFallback
