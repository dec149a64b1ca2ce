#include "AppProcess.h"

#include <stdexcept>
#include <thread>

AppProcess::AppProcess (const std::string& binary, const Environment& env, const std::string& log)
    : environment (env), logFile (log)
{
    x = std::make_unique<XDisplay> (environment.display);

    Subprocess::Options options;
    options.arguments = { binary };
    options.environment = { { "HOME", environment.home },
                            { "DISPLAY", environment.display },
                            { "JACK_DEFAULT_SERVER", environment.jackServer },
                            { "JACK_NO_START_SERVER", "1" } };
    options.logFile = logFile;
    process = std::make_unique<Subprocess> (options);
}

AppProcess::~AppProcess()
{
    // The application needs close to two seconds to leave JACK after SIGTERM; killed
    // earlier, it leaves the server waiting for a dead client.
    process->stop (std::chrono::seconds (4));
    process.reset();
    x.reset();
}

unsigned long AppProcess::waitForWindow (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (auto found = x->findViewableWindow (windowTitle))
        {
            window = found;
            return *found;
        }

        if (! process->isRunning())
            throw std::runtime_error ("the application exited before its window appeared (see " + logFile + ")");

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    throw std::runtime_error ("no window titled \"" + std::string (windowTitle) + "\" appeared (see " + logFile + ")");
}

XDisplay::Geometry AppProcess::windowGeometry()
{
    if (! window.has_value())
        throw std::logic_error ("windowGeometry before waitForWindow");

    if (auto g = x->geometry (*window))
        return *g;

    throw std::runtime_error ("the application's window is gone");
}

XDisplay::Geometry AppProcess::contentArea (const XDisplay::Geometry& w, bool resizable)
{
    const int border = resizable ? 4 : 1;
    return { w.x + border, w.y + border + titleBarHeight,
             w.width - 2 * border, w.height - 2 * border - titleBarHeight };
}

void AppProcess::clickCloseButton()
{
    const auto g = windowGeometry();

    // The close button is the title bar's last 1.2 * 26 pixels; this point lies on it
    // whether the border is 1 or 4 pixels wide.
    const int clickX = g.width - 17;
    const int clickY = 15;

    Subprocess::Options options;
    options.arguments = { "xdotool", "mousemove", "--window", std::to_string (*window),
                          std::to_string (clickX), std::to_string (clickY), "click", "1" };
    options.environment = { { "DISPLAY", environment.display } };
    options.logFile = logFile + ".xdotool";

    Subprocess xdotool (options);
    const auto status = xdotool.waitForExit (std::chrono::seconds (10));

    if (! status.has_value() || *status != 0)
        throw std::runtime_error ("xdotool could not click the close button (see " + options.logFile + ")");
}

std::optional<int> AppProcess::waitForExit (std::chrono::milliseconds timeout)
{
    return process->waitForExit (timeout);
}
