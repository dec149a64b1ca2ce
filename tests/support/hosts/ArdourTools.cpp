#include "ArdourTools.h"

#include <filesystem>
#include <iostream>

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

ProcessResult ArdourTools::run (const std::vector<std::string>& command, std::chrono::seconds timeout) const
{
    // Ardour's configuration, plug-in cache and search path all follow HOME; a
    // developer's LV2_PATH would bring in other plug-ins. Without DISPLAY the plug-in's
    // framework still tries ":0.0", where another test's Xvfb may run and vanish under
    // it, taking the tool down: a display that cannot exist.
    return runProcess (command,
                       { { "HOME", home }, { "LV2_PATH", std::nullopt }, { "DISPLAY", ":65535" },
                         { "XDG_CONFIG_HOME", std::nullopt }, { "XDG_CACHE_HOME", std::nullopt },
                         { "XDG_DATA_HOME", std::nullopt } },
                       timeout);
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
    // Ardour 7.3's exporter now and then never finishes: its main thread waits for the
    // butler, which waits in its transport work (seen under CPU starvation, with the
    // plug-in inactive too), and once it aborted in the allocator as export began. A run
    // takes about 3 s here; such a run is tried again, and said on stderr.
    const std::vector<std::string> command { "ardour7-export", "-b", "float", "-o", wavFile, sessionFolder, snapshot };
    auto result = run (command, std::chrono::seconds (45));

    for (int retry = 0; retry < 2 && (result.timedOut || result.exitCode > 128); ++retry)
    {
        std::cerr << "ardour7-export of " << snapshot << " failed (" << (result.timedOut ? "timed out" : "exit " + std::to_string (result.exitCode))
                  << "), tried again:\n"
                  << result.out << result.err << std::endl;
        fs::remove (wavFile);
        result = run (command, std::chrono::seconds (45));
    }
    return result;
}
