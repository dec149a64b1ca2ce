/*
 * Holds one fixed equaliser state and compares two renderings of it, one played through the
 * running application and one made by a local processor. Both sides build from the same parameter
 * list, so the application must have been started with the string from `stateAsBase64` before the
 * check runs.
 */
#include "BitIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ParameterIds.h"
#include "ReferenceProcessor.h"
#include "SignalAnalysis.h"

namespace BitIdentity
{
namespace
{
// Bands in both forms, boosting and cutting, in double and in float.
const std::vector<ReferenceProcessor::ParameterValue> shapedEq {
    { ParameterIds::midLowGain, 12.0f }, { ParameterIds::midLowFreq, 1600.0f }, { ParameterIds::midLowMS, 0.0f },
    { ParameterIds::lowGain, -12.0f },   { ParameterIds::lowFreq, 110.0f },     { ParameterIds::lowMS, 1.0f },
    { ParameterIds::highGain, 6.0f },    { ParameterIds::highFreq, 15000.0f },  { ParameterIds::highMS, 1.0f },
};

// Looks at the common length alone, so the caller checks the sizes itself. `firstDifference` is
// lowered and not reset: seeded with the frame count and passed for both channels, it ends as the
// earliest differing frame of either, whichever call runs first.
size_t samplesDiffering (const std::vector<float>& a, const std::vector<float>& b, size_t& firstDifference)
{
    size_t count = 0;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        // As bits: -0 and +0, or two NaNs, are not the same output.
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
        {
            firstDifference = std::min (firstDifference, i);
            ++count;
        }
    }

    return count;
}
} // namespace

juce::String stateAsBase64()
{
    return ReferenceProcessor (shapedEq).stateAsBase64();
}

size_t expectTheOfflineRenderToTheBit (JackProbe& probe, double sampleRate, int blockSize)
{
    // The left tone sits at the mid-low band's 1600 Hz and the right one at the low shelf's 110
    // Hz, so both bands act on the signal.
    const auto tones = SignalAnalysis::twoToneSignal (1600.0, 0.1f, 110.0, 0.2f, sampleRate, 48000);
    const auto take = probe.playAligned (tones);
    const auto reference = ReferenceProcessor (shapedEq).render (JackProbe::clickThen (tones), sampleRate, blockSize);

    EXPECT_EQ (take.whole.size(), reference.size());
    size_t first = reference.size();
    const auto differing = samplesDiffering (take.whole.left, reference.left, first)
                         + samplesDiffering (take.whole.right, reference.right, first);

    std::printf ("latency %zu frames; %zu of %zu samples differ from the offline render (largest difference %.3g)\n",
                 take.latency, differing, 2 * reference.size(), SignalAnalysis::maxAbsDifference (take.whole, reference));
    EXPECT_GT (SignalAnalysis::peakMagnitude (take.output), 0.1f) << "the tones did not come through";
    EXPECT_EQ (differing, 0u) << "the first at frame " << first << " of the stimulus";
    return take.latency;
}
} // namespace BitIdentity
