#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// A float parameter that keeps its last finite value when it is sent one that is
// not (a host's NaN or infinity): the equaliser could not play such a value, so the
// parameter keeps the one in force, and the host, the editor and the saved state
// read that one. A finite value past either end of 0..1 is taken as that end.
//
// It holds its own value: the framework's keeps the default (its get() is hidden
// here; through the framework's type it is not current).
class FiniteParameter : public juce::AudioParameterFloat
{
public:
    FiniteParameter (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                     float defaultValue, const juce::AudioParameterFloatAttributes& attributes);

    float get() const noexcept { return convertFrom0to1 (getValue()); }

    float getValue() const override;
    void setValue (float newValue) override;

private:
    std::atomic<float> normalised;
};
