/*
 * Picks an audio setup from the stored settings and an inventory of the machine. choose returns an
 * empty Result while the stored device is still there; otherwise it tries the JACK and ALSA
 * fallbacks in turn, and adds a notice if a stored device was given up. The JACK branch works from
 * the server's port list and selects channels itself, while the ALSA branch works from device
 * names and keeps the default channels. toXml turns a Result into the element the framework reads.
 * Nothing here opens a device or keeps state between calls.
 */
#include "DeviceChoice.h"

namespace
{
constexpr int channelsWanted = 2;

juce::String storedName (const juce::XmlElement& stored, bool input)
{
    // A single name for both directions wins; the separate attributes count only when it is absent
    // or empty.
    const auto shared = stored.getStringAttribute ("audioDeviceName");

    if (shared.isNotEmpty())
        return shared;

    return stored.getStringAttribute (input ? "audioInputDeviceName" : "audioOutputDeviceName");
}

// The clients in the server's order (the order of registration), each once.
juce::StringArray clientsWith (const juce::Array<JackPort>& ports, const juce::String& ownClient,
                               bool outputPorts, bool physicalOnly)
{
    juce::StringArray clients;

    for (const auto& port : ports)
        if (port.isOutput == outputPorts && (port.isPhysical || ! physicalOnly) && port.client() != ownClient)
            clients.addIfNotAlreadyThere (port.client());

    return clients;
}

// The framework numbers a client's channels in the server's order of its ports of one
// direction; only the physical ones are switched on, at most two.
juce::BigInteger physicalChannels (const juce::Array<JackPort>& ports, const juce::String& client, bool outputPorts)
{
    juce::BigInteger channels;
    int index = 0;

    for (const auto& port : ports)
    {
        if (port.isOutput != outputPorts || port.client() != client)
            continue;

        if (port.isPhysical && channels.countNumberOfSetBits() < channelsWanted)
            channels.setBit (index);

        // Ports that are not physical are counted too, or the bits would shift: one such port
        // followed by three physical ones gives channels 1 and 2.
        ++index;
    }

    return channels;
}

// The quotation marks go through CharPointer_UTF8 because juce::String expects a plain char
// literal to be ASCII.
juce::String quoted (const juce::String& name) { return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d")); }

juce::String describe (const DeviceChoice::Result& result)
{
    return "now " + result.deviceType + " " + quoted (result.setup.outputDeviceName)
         + (result.setup.inputDeviceName.isEmpty() ? juce::String (", no input")
                                                   : ", input " + quoted (result.setup.inputDeviceName));
}
} // namespace

DeviceChoice::Result DeviceChoice::choose (const juce::XmlElement* stored, const DeviceInventory& inventory, const juce::String& ownClient)
{
    const bool hasStored = stored != nullptr && stored->hasTagName ("DEVICESETUP");

    if (hasStored && storedDeviceExists (*stored, inventory))
        return {};

    // A lost device is replaced within its own system first. With nothing stored, JACK comes first
    // only if ALSA lists no output.
    const bool preferJack = hasStored ? stored->getStringAttribute ("deviceType") == "JACK"
                                      : inventory.alsaOutputs.isEmpty();

    auto chosen = preferJack ? jackFallback (inventory, ownClient) : alsaFallback (inventory);

    if (! chosen.has_value())
        chosen = preferJack ? alsaFallback (inventory) : jackFallback (inventory, ownClient);

    // Neither system has an output, so the choice is left to the framework, without a notice.
    if (! chosen.has_value())
        return {};

    if (hasStored)
    {
        auto missing = storedName (*stored, false);

        // A setup stored with only an input has no output name to show.
        if (missing.isEmpty())
            missing = storedName (*stored, true);

        chosen->notice = "Stored device " + quoted (missing) + " (" + stored->getStringAttribute ("deviceType")
                       + ") is missing: " + describe (*chosen);
    }

    return *chosen;
}

bool DeviceChoice::storedDeviceExists (const juce::XmlElement& stored, const DeviceInventory& inventory)
{
    const auto type = stored.getStringAttribute ("deviceType");
    const auto input = storedName (stored, true), output = storedName (stored, false);

    if (type == "JACK")
    {
        // No server means the stored device is missing; jackFallback then finds nothing either,
        // and choose goes on to ALSA.
        if (! inventory.jackPorts.has_value())
            return false;

        const auto present = [&] (const juce::String& client, bool outputPorts)
        {
            // An empty name means that direction is unused, which is no loss. Ports that are not
            // physical count here, unlike in the fallback, so a stored client without hardware
            // ports is kept.
            return client.isEmpty() || clientsWith (*inventory.jackPorts, {}, outputPorts, false).contains (client);
        };

        // A client's output ports are the application's input, and the other way round.
        return present (input, true) && present (output, false);
    }

    if (type == "ALSA")
        return (input.isEmpty() || inventory.alsaInputs.contains (input))
            && (output.isEmpty() || inventory.alsaOutputs.contains (output));

    // Types this code has no inventory for count as present, so choose leaves them alone.
    return true;
}

std::optional<DeviceChoice::Result> DeviceChoice::jackFallback (const DeviceInventory& inventory, const juce::String& ownClient)
{
    if (! inventory.jackPorts.has_value())
        return std::nullopt;

    const auto& ports = *inventory.jackPorts;
    // The client's input ports are where the application plays to, hence false for outputPorts. An
    // output is required; an input is optional.
    auto outputs = clientsWith (ports, ownClient, false, true);

    if (outputs.isEmpty())
        return std::nullopt;

    Result result;
    result.deviceType = "JACK";
    result.setup.outputDeviceName = outputs[0];
    result.setup.outputChannels = physicalChannels (ports, outputs[0], false);
    result.setup.useDefaultOutputChannels = false;

    // A monitor port is no capture port: under PipeWire it is not physical.
    const auto inputs = clientsWith (ports, ownClient, true, true);

    if (! inputs.isEmpty())
    {
        result.setup.inputDeviceName = inputs[0];
        result.setup.inputChannels = physicalChannels (ports, inputs[0], true);
    }

    // Cleared even without an input, so that the empty mask holds and toXml writes it instead of
    // leaving the channels to the default.
    result.setup.useDefaultInputChannels = false;
    return result;
}

std::optional<DeviceChoice::Result> DeviceChoice::alsaFallback (const DeviceInventory& inventory)
{
    if (inventory.alsaOutputs.isEmpty())
        return std::nullopt;

    Result result;
    result.deviceType = "ALSA";
    // The default index may lie outside the list: with three outputs, -1 becomes 0 and 5 becomes
    // 2. The limit needs a list that is not empty, which the check above ensures.
    result.setup.outputDeviceName = inventory.alsaOutputs[juce::jlimit (0, inventory.alsaOutputs.size() - 1, inventory.alsaDefaultOutput)];

    // Through PipeWire, a capture stream with no source to take is linked to the
    // default sink's monitor: the application would hear itself.
    const bool captureIsReal = ! inventory.pipeWire.has_value() || inventory.pipeWire->hasCaptureSource;

    if (captureIsReal && ! inventory.alsaInputs.isEmpty())
        result.setup.inputDeviceName = inventory.alsaInputs[juce::jlimit (0, inventory.alsaInputs.size() - 1, inventory.alsaDefaultInput)];

    // An unknown rate is 0, which toXml leaves out.
    if (inventory.pipeWire.has_value())
        result.setup.sampleRate = inventory.pipeWire->rate;

    return result;
}

std::unique_ptr<juce::XmlElement> DeviceChoice::toXml (const Result& result)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", result.deviceType);
    xml->setAttribute ("audioOutputDeviceName", result.setup.outputDeviceName);
    xml->setAttribute ("audioInputDeviceName", result.setup.inputDeviceName);

    if (result.setup.sampleRate > 0)
        xml->setAttribute ("audioDeviceRate", result.setup.sampleRate);

    if (result.setup.bufferSize > 0)
        xml->setAttribute ("audioDeviceBufferSize", result.setup.bufferSize);

    // The mask is written in binary with channel 0 rightmost: channels 1 and 2 give "110".
    if (! result.setup.useDefaultInputChannels)
        xml->setAttribute ("audioDeviceInChans", result.setup.inputChannels.toString (2));

    if (! result.setup.useDefaultOutputChannels)
        xml->setAttribute ("audioDeviceOutChans", result.setup.outputChannels.toString (2));

    return xml;
}
