/*
 * Copies samples between a JUCE buffer and a StereoSignal, channel 0 to and from left, channel 1
 * to and from right, so a round trip keeps both channels and their length.
 */
#pragma once

// The JACK probe's samples from a buffer's first two channels, and back.

#include <juce_audio_basics/juce_audio_basics.h>

#include "StereoSignal.h"

#include <algorithm>

namespace plugintest
{
// The buffer needs at least two channels; further ones are dropped.
inline StereoSignal toStereo (const juce::AudioBuffer<float>& buffer)
{
    StereoSignal signal ((size_t) buffer.getNumSamples());
    std::copy_n (buffer.getReadPointer (0), signal.size(), signal.left.begin());
    std::copy_n (buffer.getReadPointer (1), signal.size(), signal.right.begin());
    return signal;
}

inline juce::AudioBuffer<float> toBuffer (const StereoSignal& signal)
{
    juce::AudioBuffer<float> buffer (2, (int) signal.size());
    std::copy (signal.left.begin(), signal.left.end(), buffer.getWritePointer (0));
    std::copy (signal.right.begin(), signal.right.end(), buffer.getWritePointer (1));
    return buffer;
}
} // namespace plugintest
