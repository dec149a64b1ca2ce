#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The bundle's data files (manifest.ttl, dsp.ttl, ui.ttl), written from the
// processor's own parameters through Lv2PortLayout, so that the ports described
// are the ports the plug-in has.
class Lv2Turtle
{
public:
    Lv2Turtle (juce::AudioProcessor& processor, juce::String pluginUri, juce::String binaryName);

    juce::String manifest() const;
    juce::String dsp() const;
    juce::String ui() const;

    // Writes the three files into `bundle`; false if one could not be written.
    bool writeTo (const juce::File& bundle) const;

private:
    juce::String controlPort (std::uint32_t index, const juce::RangedAudioParameter& parameter) const;

    juce::AudioProcessor& processor;
    const juce::String uri, binary;
};
