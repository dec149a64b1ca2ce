#include "LevelFollower.h"

void LevelFollower::prepare (double sampleRate, int samplesPerBlock)
{
    blockRate = sampleRate / samplesPerBlock;
    const auto blocksPerHalfLife = (float) (halfLife * blockRate);
    decay = std::pow (0.5f, 1.0f / blocksPerHalfLife);
}

float LevelFollower::process (const juce::AudioBuffer<float>& buffer)
{
    return follow (buffer.getMagnitude (0, buffer.getNumSamples()));
}

float LevelFollower::follow (float peak) noexcept
{
    // A sample that is no number or infinite shows as full scale, then falls as
    // usual: held as it is, the level would never come down again.
    if (! std::isfinite (peak))
        peak = 1.0f;

    level = std::max (level * decay, peak);
    return level;
}
