#pragma once

#include "Subprocess.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// Debian's Qtractor on a given X display and JACK server, opening a session file,
// with a HOME of its own under `folder` and the LV2 bundle linked into ~/.lv2, where
// a user would install it; its output goes to `folder`/qtractor.log.
//
// Qtractor refuses to start its engines without the ALSA sequencer, which test
// machines (containers, CI) lack: `sequencerStandIn` is the test-only library
// preloaded in its place (a sequencer with no other clients; see
// tests/support/alsaseq). The constructor returns once the session's window is up
// and throws otherwise; the destructor stops Qtractor.
//
// Qtractor has no scripting interface: it is driven as a user would, through
// xdotool (clicks at points of its window, keys sent to it).
class QtractorInstance
{
public:
    QtractorInstance (const std::string& folder, const std::string& display, const EnvironmentChanges& jackEnvironment,
                      const std::string& lv2Bundle, const std::string& sequencerStandIn, const std::string& sessionFile);
    ~QtractorInstance();

    QtractorInstance (const QtractorInstance&) = delete;
    QtractorInstance& operator= (const QtractorInstance&) = delete;

    // The first visible window whose title matches the regular expression (as xdotool
    // reads it), waiting for it up to `timeout`.
    std::optional<unsigned long> waitForWindow (const std::string& titlePattern, std::chrono::milliseconds timeout);

    unsigned long mainWindow() const noexcept { return main; }

    // Clicks (count times) at a point of a window, relative to its top left corner.
    void click (unsigned long window, int x, int y, int count = 1);

    // Gives the window the keyboard and sends it keys in xdotool's names ("ctrl+s").
    void key (unsigned long window, const std::string& keys);

    bool isRunning() { return qtractor->isRunning(); }
    const std::string& logFile() const noexcept { return log; }

    static bool isInstalled();

private:
    void runXdotool (const std::vector<std::string>& arguments);

    std::string display, log;
    std::unique_ptr<Subprocess> qtractor;
    unsigned long main = 0;
};
