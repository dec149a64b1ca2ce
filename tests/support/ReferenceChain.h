#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The equaliser's audio path written plainly with the framework's IIR filters:
// each band is designed as soon as one of its parameters changes (kept until the
// first prepare, which installs it at the device rate), switches channel without
// a crossfade and applies a new design at the next block. The tests compare the
// processor's output with it bit for bit.
class ReferenceChain
{
public:
    static constexpr int numBands = 4;

    ReferenceChain();

    void setGain (int band, float decibels);
    void setFrequency (int band, int hertz);
    void setChannel (int band, int channel);

    // Calls the setter that the parameter ID names (case as the processor matches it).
    void setParameter (const juce::String& parameterID, float plainValue);

    void prepare (double sampleRate);

    // Mid/side, the active bands in order on their channels, back to left/right.
    // Narrower buffers are left alone.
    void process (juce::AudioBuffer<float>& buffer);

private:
    struct Band
    {
        juce::IIRFilter filter;
        float gain = 0.0f;
        int freq = 0;
        int channel = 0;
        bool designed = false;
    };

    void design (int band);

    std::array<Band, numBands> bands;
    double sampleRate = 0.0;
};
