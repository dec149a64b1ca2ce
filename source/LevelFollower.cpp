#include "LevelFollower.h"

void LevelFollower::prepare (double sampleRate)
{
    decayPerSample = fallFor (sampleRate, halfLife);
}

float LevelFollower::peakOf (const juce::AudioBuffer<float>& buffer, int firstChannel) noexcept
{
    if (buffer.hasBeenCleared() || firstChannel >= buffer.getNumChannels())
        return 0.0f;

    return peakOf (buffer.getArrayOfReadPointers() + firstChannel, buffer.getNumChannels() - firstChannel, buffer.getNumSamples());
}

float LevelFollower::peakOf (const float* const* channels, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* samples = channels[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            if (std::isnan (samples[i]))
                return samples[i];
            peak = std::max (peak, std::abs (samples[i]));
        }
    }
    return peak;
}

float LevelFollower::process (const juce::AudioBuffer<float>& buffer)
{
    return follow (peakOf (buffer), buffer.getNumSamples());
}

float LevelFollower::follow (float peak, int numSamples) noexcept
{
    // A sample that is no number or infinite shows as full scale, then falls as
    // usual: held as it is, the level would never come down again.
    if (! std::isfinite (peak))
        peak = 1.0f;

    const auto fallen = (float) (level * std::pow (decayPerSample, juce::jmax (0, numSamples)));
    level = std::max (fallen, peak);
    return level;
}
