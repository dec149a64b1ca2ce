#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What the machine offers when a device has to be chosen without the user: the JACK
// server's ports (when one answers) and the PipeWire graph (when PipeWire runs).
struct JackPort
{
    juce::String name; // "client:port"
    bool isOutput = false;
    bool isPhysical = false;

    juce::String client() const { return name.upToFirstOccurrenceOf (":", false, false); }
};

struct PipeWireGraph
{
    double rate = 0;             // the graph's clock rate; 0 when unknown
    bool hasCaptureSource = false; // a real source (a microphone, a line in), not a sink's monitor
};

struct DeviceInventory
{
    std::optional<juce::Array<JackPort>> jackPorts; // nothing: no JACK server answered
    std::optional<PipeWireGraph> pipeWire;          // nothing: PipeWire is not running

    juce::StringArray alsaOutputs, alsaInputs;      // the framework's ALSA device names
    int alsaDefaultOutput = 0, alsaDefaultInput = 0;
};
