#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// Notices when the open audio device stops delivering audio (its server quit, the
// device went away) and brings it back once it returns, with the same setup. While
// it is gone, the device is closed, so that no audio thread spins on a dead device,
// and it is looked for every two seconds.
class DeviceWatch : private juce::Timer,
                    private juce::AudioIODeviceCallback
{
public:
    // `report` receives what the window should say: why audio stopped, or an empty
    // text once it runs again.
    // serverMayBeBack tells, cheaply, whether the server of a device type may be
    // running again; only then is the device looked for, which costs far more.
    DeviceWatch (juce::AudioDeviceManager& manager, std::function<bool (const juce::String& type)> serverMayBeBack,
                 std::function<void (const juce::String&)> report);
    ~DeviceWatch() override;

    bool isDeviceLost() const noexcept { return lost; }

private:
    void timerCallback() override;
    void checkRunningDevice();
    void tryToReopen();
    void declareLost (const juce::String& reason);

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    juce::AudioDeviceManager& deviceManager;
    std::function<bool (const juce::String&)> serverMayBeBack;
    std::function<void (const juce::String&)> report;

    std::atomic<juce::uint64> callbacks { 0 };
    juce::uint64 callbacksAtLastCheck = 0;
    double lastProgressTime = 0, lastCheckTime = 0;
    juce::AudioIODevice* watchedDevice = nullptr;

    bool lost = false, silenceReported = false;
    bool pipeWireSeen = false; // PipeWire ran when the watch began
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    juce::String lostType;
};
