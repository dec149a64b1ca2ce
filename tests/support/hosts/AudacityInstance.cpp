#include "AudacityInstance.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Audacity keeps its preferences in ~/.audacity-data when that folder exists.
void writePreferences (const fs::path& dataFolder, const fs::path& temporaryFolder)
{
    const fs::path module = "/usr/lib/audacity/modules/mod-script-pipe.so";
    struct stat status {};
    ::stat (module.c_str(), &status);

    // The module is loaded only while the date Audacity stored for it (local time,
    // ISO form) is the file's own; 1 means enabled.
    char stamp[32];
    std::strftime (stamp, sizeof (stamp), "%Y-%m-%dT%H:%M:%S", std::localtime (&status.st_mtime));

    std::ofstream out (dataFolder / "audacity.cfg");
    out << "PrefsVersion=1.1.1r1\n"
        << "[GUI]\nShowSplashScreen=0\n"
        << "[Directories]\nTempDir=" << temporaryFolder.string() << "\n"
        << "[Module]\nmod-script-pipe=1\n"
        << "[ModulePath]\nmod-script-pipe=" << module.string() << "\n"
        << "[ModuleDateTime]\nmod-script-pipe=" << stamp << "\n"
        << "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
        // WAV (0x10000) as 32-bit float (libsndfile's SF_FORMAT_FLOAT, 6).
        << "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n";
}
} // namespace

bool AudacityInstance::isInstalled()
{
    return isProgramOnPath ("audacity") && isProgramOnPath ("dbus-run-session") && fs::exists ("/usr/lib/audacity/modules/mod-script-pipe.so");
}

AudacityInstance::AudacityInstance (const std::string& folder, const std::string& display, const std::string& lv2Bundle,
                                    const std::string& pluginSettings)
    : home (folder + "/home"), log (folder + "/audacity.log")
{
    const fs::path dataFolder = fs::path (home) / ".audacity-data";
    const fs::path temporaryFolder = fs::path (folder) / "projects";
    const fs::path workingFolder = fs::path (folder) / "cwd";
    fs::create_directories (dataFolder);
    fs::create_directories (temporaryFolder);
    fs::create_directories (workingFolder);
    fs::create_directories (fs::path (home) / ".lv2");
    fs::create_directory_symlink (lv2Bundle, fs::path (home) / ".lv2" / fs::path (lv2Bundle).filename());
    writePreferences (dataFolder, temporaryFolder);

    if (! pluginSettings.empty())
        std::ofstream (dataFolder / "pluginsettings.cfg") << pluginSettings;

    // FIFOs left by an Audacity that was killed would catch the first connection.
    fs::remove (AudacityScriptPipe::toServerPath());
    fs::remove (AudacityScriptPipe::fromServerPath());

    Subprocess::Options options;
    // Audacity's LV2 search path ends in the relative "lv2", so it runs from an empty
    // folder; ~/.lv2 is on that path, and LV2_PATH would put the bundle on it twice,
    // which crashes Debian's lilv inside Audacity.
    // A session bus of its own, on which GTK starts the display's accessibility bus:
    // its dialogs can then be read as text (AccessibleDesktop).
    options.arguments = { "env", "-C", workingFolder.string(), "dbus-run-session", "--", "audacity" };
    options.environment = { { "HOME", home }, { "DISPLAY", display }, { "LV2_PATH", std::nullopt },
                            { "XDG_CONFIG_HOME", std::nullopt }, { "XDG_DATA_HOME", std::nullopt },
                            { "DBUS_SESSION_BUS_ADDRESS", std::nullopt }, { "NO_AT_BRIDGE", std::nullopt } };
    options.logFile = log;
    audacity = std::make_unique<Subprocess> (options);

    if (! pipe.connect (std::chrono::seconds (90)))
        throw std::runtime_error ("Audacity's script pipe did not answer within 90 s (see " + log + ")");
}

AudacityInstance::~AudacityInstance()
{
    audacity->stop();
    fs::remove (AudacityScriptPipe::toServerPath());
    fs::remove (AudacityScriptPipe::fromServerPath());
}

std::optional<AudacityScriptPipe::Answer> AudacityInstance::command (const std::string& text, std::chrono::milliseconds timeout)
{
    return pipe.send (text, timeout);
}

std::string AudacityInstance::pluginRegistry() const
{
    return readWholeFile (home + "/.audacity-data/pluginregistry.cfg");
}
