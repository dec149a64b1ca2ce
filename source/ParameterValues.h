#pragma once

#include "BandValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The bands' values as their parameters store them. A parameter's own value is
// the one the host, the editor and the saved state see; the value tree state's
// copy and the order of listener calls can lag behind it when two threads write
// one parameter at once.
class ParameterValues : public BandValueSource
{
public:
    explicit ParameterValues (juce::AudioProcessorValueTreeState& state);

    BandValues read (int band) const noexcept override;

private:
    struct BandParameters
    {
        const juce::RangedAudioParameter* gain;
        const juce::RangedAudioParameter* freq;
        const juce::RangedAudioParameter* ms;
    };

    std::array<BandParameters, 4> bands;
};
