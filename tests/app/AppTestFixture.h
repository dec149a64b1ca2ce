#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include "AppProcess.h"
#include "JackProbe.h"
#include "ReferenceProcessor.h"
#include "SettingsFile.h"
#include "TestServers.h"

// Each test gets its own X server, JACK server and HOME folder; the application and
// the probe it starts are stopped when the test ends, whatever happened.
class AppTest : public ::testing::Test
{
protected:
    static constexpr const char* appClient = "VelmoraEQ";

    void SetUp() override;
    void TearDown() override;

    const juce::File& home() const noexcept { return homeFolder; }
    const juce::File& workDirectory() const noexcept { return workFolder; }
    const std::string& jackServer() const { return jackServerName; }
    TestServers& testServers() { return *servers; }
    const std::string& xDisplay() const { return servers->display(); }
    SettingsFile settings() const { return SettingsFile (homeFolder); }

    // A settings file that selects the test's JACK server's ports, and, when given,
    // a mute choice and a filter state.
    void writeJackSettings (std::optional<bool> muteInput, const juce::String& filterState = {});

    // Starts the application and waits for its window; `path` replaces its PATH when given.
    AppProcess& startApp (const std::string& path = {});

    // Clicks the window's close button and expects the application to end cleanly.
    void closeAppWithCloseButton();

    // A probe on the test's JACK server, once the application's four ports exist.
    JackProbe& connectProbe();

    // Leaves only the settings file, as a person would find it after quitting.
    void forgetAppAndProbe();

    // With the application running unmuted on a device that passes audio: stops the
    // sound server, expects the strip to say so and the application to use under 2 %
    // of a core, starts the server again and expects the application back within 3 s,
    // on the same device (its first output connected to `firstPlaybackPort`), passing
    // audio again.
    void expectDeviceLossAndReturn (const std::function<void()>& stopServer, const std::function<void()>& startServer,
                                    const std::string& firstPlaybackPort);

    // A fixture on another sound server than jackd says so before SetUp, and passes
    // that server's name and variables on to the application.
    bool startJackd = true;
    std::string jackServerName;
    EnvironmentChanges appEnvironment;

    std::unique_ptr<AppProcess> app;
    std::unique_ptr<JackProbe> probe;

private:
    juce::File workFolder, homeFolder;
    std::unique_ptr<TestServers> servers;
    int starts = 0;
};
