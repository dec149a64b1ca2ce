#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "XDisplay.h"

// The real VelmoraEQ application, started with its own HOME, X display and JACK
// server. The framework draws the window's title bar itself (there is no window
// manager under Xvfb): a 26-pixel bar inside the window's border, with the close
// button at its right end. The destructor kills the application if it still runs.
class AppProcess
{
public:
    struct Environment
    {
        std::string home, display, jackServer;
        std::string path; // PATH for the application; empty: this process's own
        std::vector<std::string> launcher; // run first, with the binary as its arguments (a chroot, say)
        EnvironmentChanges extra;          // applied last, winning over the ones above (a sound server's variables)
    };

    static constexpr const char* windowTitle = "VelmoraEQ";
    static constexpr int titleBarHeight = 26;

    AppProcess (const std::string& binary, const Environment& environment, const std::string& logFile);
    ~AppProcess();

    // Waits until the main window is mapped; throws after the time-out or when the
    // application exits first.
    unsigned long waitForWindow (std::chrono::milliseconds timeout = std::chrono::seconds (30));

    // The main window's position and outer size (found by waitForWindow).
    XDisplay::Geometry windowGeometry();

    // The size of the window's content component: the window less its border
    // (1 pixel, or 4 for a resizable window) and the title bar.
    static XDisplay::Geometry contentArea (const XDisplay::Geometry& window, bool resizable);

    // The height of the window's content (not resizable): the editor, and the strip when shown.
    int contentHeight();
    // Waits until the content is this high; false after the time-out.
    bool waitForContentHeight (int height, std::chrono::milliseconds timeout);

    // Clicks the close button in the framework's title bar (xdotool).
    void clickCloseButton();

    // Moves the pointer to (x, y) inside any window on the display, lets it rest there
    // and clicks the left button (xdotool). Throws when xdotool fails.
    void click (unsigned long window, int x, int y);

    // The Options menu's items, top to bottom.
    enum class MenuItem { audioSettings, saveState, loadState, resetState, interfaceScale };

    // Opens the Options menu with the title bar's button and clicks one item (for
    // interfaceScale: opens its submenu, see chooseInterfaceScale).
    // Throws when the menu does not appear or does not have the expected size.
    void chooseFromOptionsMenu (MenuItem item);

    // Opens the Options menu's Interface scale submenu and clicks its entry `index`
    // (0 Automatic, then 100, 125, 150, 175, 200 %). The window must be at 100 %.
    void chooseInterfaceScale (int index);

    // Waits for a mapped top-level window with this title; nothing after the time-out.
    std::optional<unsigned long> waitForWindowTitled (const std::string& title,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds (10));
    // Waits until no mapped top-level window has this title; false after the time-out.
    bool waitUntilNoWindowTitled (const std::string& title,
                                  std::chrono::milliseconds timeout = std::chrono::seconds (10));

    // Waits until a mapped window has kept its place and size for a few polls: a click
    // computed against a window that the framework is still placing lands beside its target.
    // Nothing once the window is gone or it still moves after the time-out.
    std::optional<XDisplay::Geometry> waitUntilSettled (unsigned long target,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds (5));

    // The titles of the mapped windows, for failure messages.
    std::string describeWindows();

    XDisplay& display() { return *x; }
    unsigned long mainWindow() const;
    pid_t pid() const noexcept { return process->pid(); }

    std::optional<int> waitForExit (std::chrono::milliseconds timeout = std::chrono::seconds (20));
    bool isRunning() { return process->isRunning(); }

private:
    Environment environment;
    std::string logFile;
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<Subprocess> process;
    std::optional<unsigned long> window;
};
