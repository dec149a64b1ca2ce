#include "DeviceWatch.h"

#include "PipeWireQuery.h"

namespace
{
constexpr int checkIntervalMs = 500;
constexpr int retryIntervalMs = 2000; // between attempts to reopen: the watch sleeps in between
constexpr double silenceBeforeLoss = 2000.0; // ms without a single callback
// A device whose calls fail at once runs its thread in a tight loop, calling far
// more often than its rate and buffer allow.
constexpr double runawayFactor = 4.0;

double now() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

DeviceWatch::DeviceWatch (juce::AudioDeviceManager& manager, std::function<bool (const juce::String&)> mayBeBack,
                          std::function<void (const juce::String&)> reportTo)
    : deviceManager (manager), serverMayBeBack (std::move (mayBeBack)), report (std::move (reportTo))
{
    lastProgressTime = lastCheckTime = now();
    pipeWireSeen = PipeWireQuery::isRunning();
    deviceManager.addAudioCallback (this);
    startTimer (checkIntervalMs);
}

DeviceWatch::~DeviceWatch()
{
    stopTimer();
    deviceManager.removeAudioCallback (this);
}

void DeviceWatch::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds every callback's output: this one adds nothing.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    callbacks.fetch_add (1, std::memory_order_relaxed);
}

void DeviceWatch::timerCallback()
{
    if (lost)
        tryToReopen();
    else
        checkRunningDevice();
}

void DeviceWatch::checkRunningDevice()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto time = now();
    const auto count = callbacks.load (std::memory_order_relaxed);
    const auto calls = count - callbacksAtLastCheck;
    const auto elapsed = time - lastCheckTime;
    callbacksAtLastCheck = count;
    lastCheckTime = time;

    if (device != watchedDevice)
    {
        // Another device (or none): it gets its own time to start.
        watchedDevice = device;
        lastProgressTime = time;
        return;
    }

    if (device == nullptr)
        return;

    if (! device->isOpen())
    {
        declareLost (device->getTypeName() == "JACK" ? juce::String ("the JACK server has gone")
                                                     : "the device " + device->getName() + " was closed");
        return;
    }

    if (calls > 0)
    {
        lastProgressTime = time;

        if (silenceReported)
        {
            silenceReported = false;
            report ({});
        }

        const auto rate = device->getCurrentSampleRate();
        const auto buffer = device->getCurrentBufferSizeSamples();

        if (rate > 0 && buffer > 0 && elapsed > 0)
        {
            const auto expected = rate / buffer * elapsed / 1000.0;

            if ((double) calls > runawayFactor * expected + 10.0)
                declareLost ("the device " + device->getName() + " stopped working");
        }

        return;
    }

    if (time - lastProgressTime <= silenceBeforeLoss)
        return;

    // An ALSA stream through a running PipeWire that gets no data blocks its thread in
    // a read that nothing ends: closing it would hang the window (and the framework
    // then kills the thread). It is left to resume; only a server that has gone is
    // closed and waited for.
    if (device->getTypeName() == "ALSA" && PipeWireQuery::isRunning())
    {
        if (! silenceReported)
        {
            silenceReported = true;
            report ("Audio stopped: the device " + device->getName() + " sends no audio.");
        }

        return;
    }

    declareLost (device->getTypeName() == "ALSA" && pipeWireSeen ? juce::String ("the PipeWire server has gone")
                                                                  : "the device " + device->getName() + " stopped sending audio");
}

void DeviceWatch::declareLost (const juce::String& reason)
{
    lostSetup = deviceManager.getAudioDeviceSetup();
    lostType = deviceManager.getCurrentAudioDeviceType();
    lost = true;
    silenceReported = false;

    deviceManager.closeAudioDevice();
    watchedDevice = nullptr;
    startTimer (retryIntervalMs);

    report ("Audio stopped: " + reason + ". It reconnects by itself when the device is back.");
}

void DeviceWatch::tryToReopen()
{
    juce::AudioIODeviceType* type = nullptr;

    for (auto* candidate : deviceManager.getAvailableDeviceTypes())
        if (candidate->getTypeName() == lostType)
            type = candidate;

    if (type == nullptr)
        return;

    if (! serverMayBeBack (lostType))
        return;

    // Scanning ALSA opens every device; its names do not change while a server is away.
    if (lostType != "ALSA")
        type->scanForDevices();

    const auto listed = [type] (const juce::String& name, bool input)
    {
        return name.isEmpty() || type->getDeviceNames (input).contains (name);
    };

    if (! listed (lostSetup.outputDeviceName, false) || ! listed (lostSetup.inputDeviceName, true))
        return;

    const auto error = deviceManager.setAudioDeviceSetup (lostSetup, true);

    if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
    {
        deviceManager.closeAudioDevice();
        return;
    }

    lost = false;
    startTimer (checkIntervalMs);
    watchedDevice = deviceManager.getCurrentAudioDevice();
    lastProgressTime = lastCheckTime = now();
    callbacksAtLastCheck = callbacks.load (std::memory_order_relaxed);
    report ({});
}
