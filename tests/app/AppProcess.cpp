/*
 * Starts the application as a child process, finds its windows by title on the private display and
 * works them with real pointer clicks. waitForWindow has to succeed first: it stores the window id
 * that the size queries, the close button and the Options menu depend on. Clicks go through one
 * xdotool helper, and the menu methods compute their points from fixed pixel sizes after checking
 * the menu's height. Waiting is polling against a steady-clock deadline; some waits report a
 * time-out in their result, others throw.
 */
#include "AppProcess.h"

#include <stdexcept>
#include <thread>

AppProcess::AppProcess (const std::string& binary, const Environment& env, const std::string& log)
    : environment (env), logFile (log)
{
    x = std::make_unique<XDisplay> (environment.display);

    Subprocess::Options options;
    // With an empty launcher the binary itself is the command; otherwise the launcher's first word
    // is, and the binary follows its arguments.
    options.arguments = environment.launcher;
    options.arguments.push_back (binary);
    // JACK_NO_START_SERVER keeps the JACK library from starting a server of its own when the named
    // one cannot be reached.
    options.environment = { { "HOME", environment.home },
                            { "DISPLAY", environment.display },
                            { "JACK_DEFAULT_SERVER", environment.jackServer },
                            { "JACK_NO_START_SERVER", "1" } };

    if (! environment.path.empty())
        options.environment["PATH"] = environment.path;

    for (const auto& [name, value] : environment.extra)
        options.environment[name] = value;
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

// The deadline is tested before each look, so a zero time-out throws without looking. A later call
// searches again and replaces the stored id.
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

        // A crash at start ends the wait at once instead of using up the whole time-out.
        if (! process->isRunning())
            throw std::runtime_error ("the application exited before its window appeared (see " + logFile + ")");

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    throw std::runtime_error ("no window titled \"" + std::string (windowTitle) + "\" appeared (see " + logFile + ")");
}

// Asks the display on each call, so the result follows moves and resizes. A call made too early is
// a logic_error, a window that has since vanished a runtime_error.
XDisplay::Geometry AppProcess::windowGeometry()
{
    if (! window.has_value())
        throw std::logic_error ("windowGeometry before waitForWindow");

    if (auto g = x->geometry (*window))
        return *g;

    throw std::runtime_error ("the application's window is gone");
}

// The border counts twice in each direction, the title bar once: a fixed-size window at (100, 50)
// of 802 x 628 gives (101, 77) and 800 x 600.
XDisplay::Geometry AppProcess::contentArea (const XDisplay::Geometry& w, bool resizable)
{
    const int border = resizable ? 4 : 1;
    return { w.x + border, w.y + border + titleBarHeight,
             w.width - 2 * border, w.height - 2 * border - titleBarHeight };
}

int AppProcess::contentHeight()
{
    return contentArea (windowGeometry(), false).height;
}

// The height is read before the clock, so a height that is already right succeeds even with no
// time left. A window that closes meanwhile ends the wait with windowGeometry's exception, not
// with false.
bool AppProcess::waitForContentHeight (int height, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (contentHeight() != height)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

void AppProcess::clickCloseButton()
{
    // The point is counted from the right edge, so the width must be current. In a window 802 wide
    // it is x = 785; the button spans about 770 to 801 with the thin border and 767 to 798 with
    // the thick one.
    const auto g = windowGeometry();

    // The close button is the title bar's last 1.2 * 26 pixels; this point lies on it
    // whether the border is 1 or 4 pixels wide.
    click (*window, g.width - 17, 15);
}

void AppProcess::click (unsigned long target, int clickX, int clickY)
{
    // The pointer rests before the click: the framework's menus ignore a button that
    // goes down before the pointer has been over them.
    Subprocess::Options options;
    // One xdotool run carries out the whole chain in order. The coordinates are relative to the
    // target, but the click goes to whatever lies under the pointer, so a window covering that
    // point would receive it.
    options.arguments = { "xdotool", "mousemove", "--window", std::to_string (target),
                          std::to_string (clickX), std::to_string (clickY),
                          "sleep", "0.3", "click", "1" };
    options.environment = { { "DISPLAY", environment.display } };
    options.logFile = logFile + ".xdotool";
    Subprocess xdotool (options);

    // Returning means that the click was sent, not that the application has handled it; callers
    // wait for the effect themselves. A time-out and a non-zero status both throw.
    const auto status = xdotool.waitForExit (std::chrono::seconds (10));

    if (! status.has_value() || *status != 0)
        throw std::runtime_error ("xdotool could not click at (" + std::to_string (clickX) + ", "
                                  + std::to_string (clickY) + ") (see " + options.logFile + ")");
}

void AppProcess::chooseFromOptionsMenu (MenuItem item)
{
    // The "Options" button sits in the title bar at (8, 6), 60 wide, reaching 4 pixels
    // above the bar's lower edge.
    click (mainWindow(), 38, 15);

    // Nothing comes back after the time-out or when the application has exited, so the message
    // lists the windows that are there.
    const auto menu = waitForWindowTitled ("menu");

    if (! menu.has_value())
        throw std::runtime_error ("the Options menu did not open; windows: " + describeWindows());

    // The default look's menu: a 2-pixel border, items 22 pixels high (a 17-pixel font
    // times 1.3), separators 10: settings | save, load | reset | interface scale.
    constexpr int border = 2, itemHeight = 22, separatorHeight = 10;
    // 2 * 2 + 5 * 22 + 3 * 10 = 144 pixels.
    constexpr int menuHeight = 2 * border + 5 * itemHeight + 3 * separatorHeight;
    // Tops of 2, 34, 56, 88 and 120, indexed by MenuItem, so both must keep the same order.
    // loadState is clicked at y = 56 + 11 = 67.
    const int itemTops[] = { border,
                             border + itemHeight + separatorHeight,
                             border + 2 * itemHeight + separatorHeight,
                             border + 3 * itemHeight + 2 * separatorHeight,
                             border + 4 * itemHeight + 3 * separatorHeight };

    const auto g = x->geometry (*menu);

    // An added item or another font would shift the rows and send the click to the wrong item; the
    // height reveals that before anything is clicked.
    if (! g.has_value() || g->height != menuHeight)
        throw std::runtime_error ("the Options menu is " + (g.has_value() ? std::to_string (g->height) : std::string ("no"))
                                  + " pixels high, not " + std::to_string (menuHeight)
                                  + ": its items are not where this test clicks");

    click (*menu, g->width / 2, itemTops[(int) item] + itemHeight / 2);

    // A submenu's item opens the submenu and leaves the menu open.
    if (item != MenuItem::interfaceScale && ! waitUntilNoWindowTitled ("menu"))
        throw std::runtime_error ("the Options menu stayed open after an item was clicked");
}

void AppProcess::chooseInterfaceScale (int index)
{
    chooseFromOptionsMenu (MenuItem::interfaceScale);

    // The submenu opens beside the menu, which stays: two windows named "menu".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    std::vector<unsigned long> menus;

    while ((menus = x->findViewableWindows ("menu")).size() < 2)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error ("the Interface scale submenu did not open; windows: " + describeWindows());

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    constexpr int border = 2, itemHeight = 22;
    // The last window found is taken for the submenu. The height check backs this up: the submenu
    // is 2 * 2 + 6 * 22 = 136 pixels high and the Options menu 144, so a mix-up throws instead of
    // clicking the wrong menu.
    const auto submenu = menus.back();
    const auto g = x->geometry (submenu);

    if (! g.has_value() || g->height != 2 * border + 6 * itemHeight)
        throw std::runtime_error ("the Interface scale submenu does not have its six items");

    // The index must be 0 to 5. Index 3, 150 %, is clicked at y = 2 + 66 + 11 = 79.
    click (submenu, g->width / 2, border + index * itemHeight + itemHeight / 2);

    // Both menus carry the same title, so this waits for the two of them to go.
    if (! waitUntilNoWindowTitled ("menu"))
        throw std::runtime_error ("the menus stayed open after a scale was chosen");
}

// Looks at least once, even with a zero time-out. Unlike waitForWindow, it reports an application
// that has exited as nothing found instead of throwing.
std::optional<unsigned long> AppProcess::waitForWindowTitled (const std::string& title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        if (auto found = x->findViewableWindow (title))
            return found;

        if (std::chrono::steady_clock::now() >= deadline || ! process->isRunning())
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

bool AppProcess::waitUntilNoWindowTitled (const std::string& title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (x->findViewableWindow (title).has_value())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

// Three unchanged comparisons in a row, 100 ms apart, are needed, so success takes at least 300
// ms. A window that disappears empties `last`, which ends the loop and is returned as nothing.
std::optional<XDisplay::Geometry> AppProcess::waitUntilSettled (unsigned long target, std::chrono::milliseconds timeout)
{
    constexpr int stablePollsNeeded = 3;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto last = x->geometry (target);
    int stablePolls = 0;

    while (last.has_value() && stablePolls < stablePollsNeeded)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto now = x->geometry (target);

        const auto same = now.has_value() && now->x == last->x && now->y == last->y
                          && now->width == last->width && now->height == last->height;
        // Any change starts the count again: a move after two quiet polls gives 1, 2, 0, 1, 2, 3.
        // Each poll is compared with the one before it, not with the first.
        stablePolls = same ? stablePolls + 1 : 0;
        last = now;
    }

    return last;
}

// Gives the titles quoted and separated by commas, or the word none, so that a message never ends
// in a blank.
std::string AppProcess::describeWindows()
{
    std::string text;

    for (const auto& title : x->viewableWindowTitles())
        text += (text.empty() ? "\"" : ", \"") + title + "\"";

    return text.empty() ? "none" : text;
}

// Returns the stored id without asking the display, so it can outlive the window itself.
unsigned long AppProcess::mainWindow() const
{
    if (! window.has_value())
        throw std::logic_error ("mainWindow before waitForWindow");

    return *window;
}

std::optional<int> AppProcess::waitForExit (std::chrono::milliseconds timeout)
{
    return process->waitForExit (timeout);
}
