#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// How much a change splatters: the power more than 150 Hz away from every input
// tone (and above 20 Hz) as a share of the total power, from Blackman-Harris-windowed
// frames of 4096 samples with a hop of 1024. Needs FFTW and no processor, so the
// plug-in host tests measure what the hosted plug-ins give the same way.
namespace Splatter
{
// Splatter of a recording in dB (all channels' spectra summed).
double measure (const juce::AudioBuffer<float>& recording, const std::vector<double>& toneFrequencies,
                double sampleRate = 48000.0);
} // namespace Splatter
