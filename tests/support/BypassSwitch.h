#pragma once

// Header only, like ProcessorHelpers.h: the plug-in host tests use it too.
// A host's bypass switched on or off while three tones play through four bands at
// +12 dB (their default frequencies): the recording of 1 s each side of the switch
// and its splatter.

#include "SplatterMeasure.h"

#include <cmath>
#include <functional>

namespace BypassSwitch
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerSide = 94; // 1 s at 48 kHz
constexpr double toneLevelDb = -24.0;

// One tone in each peak band and one under the low shelf.
inline const std::vector<double> tones { 300.0, 1600.0, 6500.0 };

// `process` runs one stereo block through the subject; `setBypassed` sets the host's
// bypass, between blocks. Starts in the other state and plays a quarter second
// unrecorded so that the tones' onset has died away.
inline double splatter (bool toBypassed, const std::function<void (bool)>& setBypassed,
                        const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    setBypassed (! toBypassed);

    const auto leadInBlocks = (int) std::ceil (0.25 * sampleRate / blockSize);
    const auto amplitude = std::pow (10.0, toneLevelDb / 20.0);
    juce::AudioBuffer<float> recording (2, 2 * blocksPerSide * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int b = -leadInBlocks; b < 2 * blocksPerSide; ++b)
    {
        if (b == blocksPerSide)
            setBypassed (toBypassed);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (b * blockSize + i) / sampleRate;
            double sum = 0.0;
            for (auto f : tones)
                sum += amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * f * t);
            // The same tones on both sides, the right one inverted: mid and side both carry them.
            block.setSample (0, i, (float) sum);
            block.setSample (1, i, (float) (-0.5 * sum));
        }

        process (block);

        if (b >= 0)
            for (int ch = 0; ch < 2; ++ch)
                recording.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    return Splatter::measure (recording, tones, sampleRate);
}
} // namespace BypassSwitch
