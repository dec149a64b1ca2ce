#include "ArdourInstance.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// The dummy backend is hidden from Ardour's list unless asked for. Its engine state
// matches the one ardour7-lua records sessions with (48 kHz, "Gaussian White Noise"),
// or Ardour warns that the session's device has changed.
constexpr const char* userConfiguration = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Gaussian White Noise" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input=""
               lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";
} // namespace

bool ArdourInstance::isInstalled()
{
    return isProgramOnPath ("ardour");
}

ArdourInstance::ArdourInstance (const ArdourTools& tools, const std::string& display, const std::string& sessionFile)
    : log ((fs::path (tools.homeFolder()).parent_path() / "ardour.log").string())
{
    const auto home = fs::path (tools.homeFolder());
    const auto configuration = home / ".config" / "ardour7";
    const auto runtime = home.parent_path() / "runtime";

    fs::create_directories (configuration);
    std::ofstream (configuration / ".a7"); // Ardour 7 has been run here: no first-run wizard
    std::ofstream (configuration / "config") << userConfiguration;

    fs::create_directories (runtime);
    fs::permissions (runtime, fs::perms::owner_all, fs::perm_options::replace);

    Subprocess::Options options;
    // No splash screen, no look-up of announcements on the network.
    options.arguments = { "ardour", "-n", "-a", sessionFile };
    options.environment = { { "HOME", home.string() }, { "DISPLAY", display }, { "XDG_RUNTIME_DIR", runtime.string() },
                            { "LV2_PATH", std::nullopt }, { "XDG_CONFIG_HOME", std::nullopt },
                            { "XDG_DATA_HOME", std::nullopt }, { "XDG_CACHE_HOME", std::nullopt } };
    options.logFile = log;
    ardour = std::make_unique<Subprocess> (options);
}

ArdourInstance::~ArdourInstance()
{
    ardour->stop (std::chrono::seconds (5));
}
