#pragma once

#include "Subprocess.h"

#include <chrono>
#include <string>
#include <vector>

// Debian's Ardour 7 without its window: its Lua interpreter (ardour7-lua, which runs
// a session on the dummy backend) and its exporter (ardour7-export), each with a HOME
// of its own under `folder` and the LV2 bundle linked into ~/.lv2, where a user
// would install it. Neither needs a display.
class ArdourTools
{
public:
    ArdourTools (const std::string& folder, const std::string& lv2Bundle);

    // Runs a Lua script with its arguments (the script reads them as `arg`).
    ProcessResult runScript (const std::string& script, const std::vector<std::string>& arguments) const;

    // Exports a snapshot's session range through the master bus as 32-bit float WAV.
    ProcessResult exportFloat (const std::string& sessionFolder, const std::string& snapshot,
                               const std::string& wavFile) const;

    // The HOME that Ardour runs with, its configuration in .config/ardour7.
    const std::string& homeFolder() const noexcept { return home; }

    static bool isInstalled();

private:
    ProcessResult run (const std::vector<std::string>& command, std::chrono::seconds timeout = std::chrono::seconds (120)) const;

    std::string home;
};
