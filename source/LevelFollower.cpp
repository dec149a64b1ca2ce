#include "LevelFollower.h"

void LevelFollower::prepare (double sampleRate)
{
    decayPerSample = fallFor (sampleRate, halfLife);
}

float LevelFollower::process (const juce::AudioBuffer<float>& buffer)
{
    return follow (buffer.getMagnitude (0, buffer.getNumSamples()), buffer.getNumSamples());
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
