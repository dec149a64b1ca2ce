#pragma once

#include "AudacityScriptPipe.h"
#include "Subprocess.h"

#include <memory>
#include <string>

// Debian's Audacity on a given X display, with a HOME of its own under `folder`: its
// preferences enable mod-script-pipe, skip the welcome dialog, keep its temporary
// projects in `folder` and export WAV as 32-bit float; the LV2 bundle is linked into
// ~/.lv2, where a user would install it; `pluginSettings`, when given, is what
// Audacity finds in pluginsettings.cfg (saved presets, say). It runs on a session bus
// of its own with accessibility on, so its windows can be read. The constructor returns
// once the script pipe answers and throws otherwise; the destructor stops Audacity.
class AudacityInstance
{
public:
    AudacityInstance (const std::string& folder, const std::string& display, const std::string& lv2Bundle,
                      const std::string& pluginSettings = {});
    ~AudacityInstance();

    // One script command (see AudacityScriptPipe::send).
    std::optional<AudacityScriptPipe::Answer> command (const std::string& text,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds (60));

    // What the plug-in scan recorded (pluginregistry.cfg).
    std::string pluginRegistry() const;

    const std::string& logFile() const noexcept { return log; }

    static bool isInstalled();

private:
    std::string home, log;
    std::unique_ptr<Subprocess> audacity;
    AudacityScriptPipe pipe;
};
