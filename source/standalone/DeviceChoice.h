#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "DeviceInventory.h"

// Decides which device the application opens when the user has not chosen one, or
// when the stored one is missing. A sink's monitor carries the application's own
// output: taking it as the input closes a loop that grows without bound as soon as
// the input is unmuted, so such a source is never chosen here. Only real capture
// ports are taken as the input, or else none.
class DeviceChoice
{
public:
    struct Result
    {
        juce::String deviceType;                       // "JACK" or "ALSA"; empty: leave it to the framework
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        juce::String notice;                           // for the window's strip; empty when the stored device was used
    };

    // `stored` is the "audioSetup" element of the settings file, or null at first start.
    // `ownClient` is the application's own JACK client name, never a device.
    static Result choose (const juce::XmlElement* stored, const DeviceInventory& inventory, const juce::String& ownClient);

    // The setup as the framework stores it ("DEVICESETUP"), to be read back by
    // AudioDeviceManager::initialise.
    static std::unique_ptr<juce::XmlElement> toXml (const Result& result);

private:
    static std::optional<Result> jackFallback (const DeviceInventory& inventory, const juce::String& ownClient);
    static std::optional<Result> alsaFallback (const DeviceInventory& inventory);
    static bool storedDeviceExists (const juce::XmlElement& stored, const DeviceInventory& inventory);
};
