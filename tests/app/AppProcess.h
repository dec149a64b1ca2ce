#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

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

    // Clicks the close button in the framework's title bar (xdotool).
    void clickCloseButton();

    std::optional<int> waitForExit (std::chrono::milliseconds timeout = std::chrono::seconds (20));
    bool isRunning() { return process->isRunning(); }

private:
    Environment environment;
    std::string logFile;
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<Subprocess> process;
    std::optional<unsigned long> window;
};
