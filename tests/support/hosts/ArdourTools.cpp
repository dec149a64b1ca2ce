#include "ArdourTools.h"

#include <filesystem>

namespace fs = std::filesystem;

bool ArdourTools::isInstalled()
{
    return isProgramOnPath ("ardour7-lua") && isProgramOnPath ("ardour7-export");
}

ArdourTools::ArdourTools (const std::string& folder, const std::string& lv2Bundle)
    : home (folder + "/home")
{
    fs::create_directories (fs::path (home) / ".lv2");
    fs::create_directory_symlink (lv2Bundle, fs::path (home) / ".lv2" / fs::path (lv2Bundle).filename());
}

ProcessResult ArdourTools::run (const std::vector<std::string>& command) const
{
    // Ardour's configuration, plug-in cache and search path all follow HOME; a
    // developer's LV2_PATH would bring in other plug-ins. Without DISPLAY the plug-in's
    // framework still tries ":0.0", where another test's Xvfb may run and vanish under
    // it, taking the tool down: a display that cannot exist.
    return runProcess (command,
                       { { "HOME", home }, { "LV2_PATH", std::nullopt }, { "DISPLAY", ":65535" },
                         { "XDG_CONFIG_HOME", std::nullopt }, { "XDG_CACHE_HOME", std::nullopt },
                         { "XDG_DATA_HOME", std::nullopt } },
                       std::chrono::seconds (120));
}

ProcessResult ArdourTools::runScript (const std::string& script, const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command { "ardour7-lua", script };
    command.insert (command.end(), arguments.begin(), arguments.end());
    return run (command);
}

ProcessResult ArdourTools::exportFloat (const std::string& sessionFolder, const std::string& snapshot,
                                        const std::string& wavFile) const
{
    return run ({ "ardour7-export", "-b", "float", "-o", wavFile, sessionFolder, snapshot });
}
