#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "MainContent.h"

namespace juce { class StandalonePluginHolder; }

// The application's window: the framework's title bar with the Options button, the
// strip and the editor. The audio (processor, device, player, settings dialog and
// state files) is the framework's StandalonePluginHolder's.
class MainWindow : public juce::DocumentWindow
{
public:
    struct Actions
    {
        std::function<void()> quit;                  // the close button
        std::function<void (int percent)> setScale;  // Interface scale, 0 = Automatic
        std::function<int()> currentScale;
    };

    MainWindow (juce::PropertiesFile& settings, Actions actions);
    ~MainWindow() override;

    juce::StandalonePluginHolder& holder() { return *pluginHolder; }

    // Writes the equaliser's state, the device set-up, the mute choice and the window's
    // position into the settings (not yet to disk).
    void storeSettings();

    void setDeviceNotice (const juce::String& notice);

    void closeButtonPressed() override;
    void resized() override;

private:
    void showOptionsMenu();
    void resetToDefaultState();
    void updateContent();
    void placeWindow();

    juce::PropertiesFile& settings;
    Actions actions;
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    juce::String deviceNotice;
};
