#pragma once

#include "ArdourTools.h"
#include "Subprocess.h"

#include <memory>
#include <string>

// Debian's Ardour 7 with its window, on a given X display, opening a session made with
// `tools`: the same HOME (the LV2 bundle in ~/.lv2), set up as a user's who has run
// Ardour before with the dummy backend chosen and "Autostart" on, so that no
// first-run wizard and no Audio/MIDI Setup dialog stands before the session. Its
// output goes to ardour.log beside that HOME; the destructor stops it.
class ArdourInstance
{
public:
    ArdourInstance (const ArdourTools& tools, const std::string& display, const std::string& sessionFile);
    ~ArdourInstance();

    ArdourInstance (const ArdourInstance&) = delete;
    ArdourInstance& operator= (const ArdourInstance&) = delete;

    bool isRunning() { return ardour->isRunning(); }
    const std::string& logFile() const noexcept { return log; }

    static bool isInstalled();

private:
    std::string log;
    std::unique_ptr<Subprocess> ardour;
};
