/*
 * Runs Qtractor as a child process in a home folder of its own and steers it with short xdotool
 * runs on the same X display. The constructor prepares the folders, starts the program and polls
 * for the session's window, so input can be sent as soon as it returns. Input goes through
 * runXdotool, which turns a failed run into an exception, while the window search takes a failed
 * run to mean that the window is not there yet.
 */
#include "QtractorInstance.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

bool QtractorInstance::isInstalled()
{
    return isProgramOnPath ("qtractor") && isProgramOnPath ("xdotool");
}

QtractorInstance::QtractorInstance (const std::string& folder, const std::string& displayName, const EnvironmentChanges& jackEnvironment,
                                    const std::string& lv2Bundle, const std::string& sequencerStandIn, const std::string& sessionFile)
    : display (displayName), log (folder + "/qtractor.log")
{
    const auto home = fs::path (folder) / "home";
    const auto runtime = fs::path (folder) / "runtime";

    // A second instance on the same folder finds .lv2 and keeps the link of the first; creating
    // the link again would throw.
    if (! fs::exists (home / ".lv2"))
    {
        fs::create_directories (home / ".lv2");
        fs::create_directory_symlink (lv2Bundle, home / ".lv2" / fs::path (lv2Bundle).filename());
    }

    fs::create_directories (runtime);
    // Drops the group and other bits that the umask left, giving mode 0700, which the XDG rules
    // demand of a runtime folder.
    fs::permissions (runtime, fs::perms::owner_all, fs::perm_options::replace);

    Subprocess::Options options;
    options.arguments = { "qtractor", sessionFile };
    options.environment = jackEnvironment;
    // Its configuration and plug-in paths follow HOME; a developer's LV2_PATH would
    // bring in other plug-ins.
    options.environment.insert ({ { "HOME", home.string() }, { "DISPLAY", display }, { "LD_PRELOAD", sequencerStandIn },
                                  { "XDG_RUNTIME_DIR", runtime.string() }, { "LV2_PATH", std::nullopt },
                                  { "XDG_CONFIG_HOME", std::nullopt }, { "XDG_DATA_HOME", std::nullopt },
                                  { "XDG_CACHE_HOME", std::nullopt } });
    options.logFile = log;
    // Must be set before waitForWindow, whose loop asks this process whether it still runs.
    qtractor = std::make_unique<Subprocess> (options);

    // The main window is titled with the session file's path once the session is open.
    const auto window = waitForWindow ("^" + sessionFile, std::chrono::seconds (60));

    // Also reached early when Qtractor exits, since the wait ends with the process.
    if (! window.has_value())
        throw std::runtime_error ("Qtractor's window for " + sessionFile + " did not appear within 60 s (see " + log + ")");

    main = *window;
}

QtractorInstance::~QtractorInstance()
{
    qtractor->stop();
}

std::optional<unsigned long> QtractorInstance::waitForWindow (const std::string& titlePattern, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;

    while (qtractor->isRunning())
    {
        const auto found = runProcess ({ "xdotool", "search", "--onlyvisible", "--name", titlePattern }, { { "DISPLAY", display } },
                                       std::chrono::seconds (10));

        // xdotool exits with an error when no window matches, which here just means another round.
        // It prints one window number per line, and the first is taken.
        if (found.exitCode == 0 && ! found.out.empty())
            return std::stoul (linesOf (found.out).front());

        // Checked after the search, so even a zero timeout gets one look at the display.
        if (std::chrono::steady_clock::now() > end)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }

    return std::nullopt;
}

void QtractorInstance::runXdotool (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { "xdotool" };
    command.insert (command.end(), arguments.begin(), arguments.end());
    const auto result = runProcess (command, { { "DISPLAY", display } }, std::chrono::seconds (10));

    if (result.exitCode != 0)
        throw std::runtime_error ("xdotool failed: " + result.err);
}

// Move, pause and clicks are chained in one xdotool run. A count of 2 gives presses about 80 ms
// apart, close enough for a double click.
void QtractorInstance::click (unsigned long window, int x, int y, int count)
{
    // The pointer rests before the click, as a hand's would.
    runXdotool ({ "mousemove", "--window", std::to_string (window), std::to_string (x), std::to_string (y),
                  "sleep", "0.3", "click", "--repeat", std::to_string (count), "--delay", "80", "1" });
}

void QtractorInstance::key (unsigned long window, const std::string& keys)
{
    // Without a window manager nothing gives a window the focus but this.
    runXdotool ({ "windowfocus", std::to_string (window), "sleep", "0.3", "key", "--window", std::to_string (window), keys });
}
