#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "DeviceWatch.h"
#include "JackLibrary.h"
#include "MainWindow.h"

// The application: the framework's standalone pieces put together so that it never
// opens a feedback loop on its own, writes its settings before it lets go of the
// audio device, survives the device going away and coming back, and draws itself
// at the desktop's scale or the user's.
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp();

    const juce::String getApplicationName() override    { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override          { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void prepareDeviceSetup();
    void applyScale (int percent);
    void quitSafely();
    void showDeviceNews (const juce::String& lossReport);

    juce::ApplicationProperties appProperties;
    JackLibrary jack;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<DeviceWatch> deviceWatch;
    juce::String startNotice;
    int scaleChoice = 0;
    bool quitting = false;
};
