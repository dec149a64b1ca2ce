#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The application's settings file, $HOME/.config/VelmoraEQ.settings, in the
// framework's XML properties format, read and written through juce::PropertiesFile
// as the application itself does. Each object reads the file as it is when made.
class SettingsFile
{
public:
    explicit SettingsFile (const juce::File& home);

    static juce::File locationFor (const juce::File& home);

    // "audioSetup": the JACK device type with the server's own ports ("system"),
    // as a user's saved choice of JACK would read.
    void selectJack (int sampleRate, int bufferSize);
    // Any device type ("JACK", "ALSA") with these device names; no buffer size when 0.
    void selectDevice (const juce::String& type, const juce::String& output, const juce::String& input,
                       int sampleRate, int bufferSize);
    void setMuteInput (bool shouldMute);
    // "filterState": a state block in MemoryBlock::toBase64Encoding form.
    void setFilterState (const juce::String& base64Block);
    // "lastStateFile": where the save and load dialogs open.
    void setLastStateFile (const juce::File& file);
    // "interfaceScale": the Options menu's Interface scale in percent, 0 for Automatic.
    void setInterfaceScale (int percent);
    void save();

    bool containsKey (const juce::String& key) const;
    juce::String value (const juce::String& key) const;
    std::unique_ptr<juce::XmlElement> xmlValue (const juce::String& key) const;

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};
