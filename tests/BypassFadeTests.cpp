// The bypass crossfade on its own: its weights against the raised cosine worked out
// here, however the blocks are cut, and the exact signals at each end.
#include <gtest/gtest.h>

#include "BypassFade.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fadeLength = 1200; // 25 ms at 48 kHz

// Weight of the signal a fade heads for, at sample i of the fade.
double analyticWeight (int i)
{
    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / fadeLength);
}

// Runs `numSamples` of constant dry 1 and processed 0 through the fade in blocks of
// `blockSize`, switching to `bypassed` before the first, and returns the output:
// the dry signal's share, sample by sample.
std::vector<float> dryShare (BypassFade& fade, bool bypassed, int numSamples, int blockSize)
{
    std::vector<float> out;
    fade.setBypassed (bypassed);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = std::min (blockSize, numSamples - start);
        std::vector<float> dry ((size_t) n, 1.0f), processed ((size_t) n, 0.0f);
        const float* dryChannels[] = { dry.data() };
        float* processedChannels[] = { processed.data() };
        fade.mix (dryChannels, processedChannels, 1, n);
        out.insert (out.end(), processed.begin(), processed.end());
    }

    return out;
}

class BypassFadeShape : public ::testing::TestWithParam<int>
{
};

TEST_P (BypassFadeShape, BothWaysFollowTheRaisedCosineInAnyBlocks)
{
    BypassFade fade;
    fade.prepare (sampleRate);

    const auto in = dryShare (fade, true, 2 * fadeLength, GetParam());
    EXPECT_TRUE (fade.isBypassed());
    EXPECT_FALSE (fade.isFading());

    for (int i = 0; i < fadeLength; ++i)
        ASSERT_NEAR (in[(size_t) i], analyticWeight (i), 1.0e-6) << "into bypass, sample " << i;
    for (int i = fadeLength; i < 2 * fadeLength; ++i)
        ASSERT_EQ (in[(size_t) i], 1.0f) << "bypassed, sample " << i;

    const auto out = dryShare (fade, false, 2 * fadeLength, GetParam());
    EXPECT_FALSE (fade.isFading());

    for (int i = 0; i < fadeLength; ++i)
        ASSERT_NEAR (out[(size_t) i], 1.0 - analyticWeight (i), 1.0e-6) << "out of bypass, sample " << i;
    for (int i = fadeLength; i < 2 * fadeLength; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "processed, sample " << i;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, BypassFadeShape, ::testing::Values (1, 64, 512, 1199, 1200, 4096));

TEST (BypassFade, TurnedBackMidwayRunsBackFromWhereItStands)
{
    BypassFade fade;
    fade.prepare (sampleRate);

    constexpr int turnedAt = 300;
    const auto forth = dryShare (fade, true, turnedAt, 64);
    const auto back = dryShare (fade, false, fadeLength, 64);

    // The dry share repeats its last value once, then falls the way it rose.
    for (int i = 0; i < turnedAt; ++i)
        ASSERT_NEAR (back[(size_t) i], analyticWeight (turnedAt - 1 - i), 1.0e-6) << i;
    EXPECT_NEAR (back[0], forth.back(), 1.0e-6);

    for (int i = turnedAt; i < fadeLength; ++i)
        ASSERT_EQ (back[(size_t) i], 0.0f) << i;
    EXPECT_FALSE (fade.isFading());
}

TEST (BypassFade, EndsAreTheSignalsToTheBit)
{
    BypassFade fade;
    fade.prepare (sampleRate);
    EXPECT_FALSE (fade.needsDry());

    juce::Random random (11);
    const auto check = [&] (bool expectDry, int numSamples)
    {
        std::vector<float> dry[2], processed[2], before[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                dry[ch].push_back (random.nextFloat() * 2.0f - 1.0f);
                processed[ch].push_back (random.nextFloat() * 8.0f - 4.0f);
            }

        before[0] = processed[0];
        before[1] = processed[1];
        const float* dryChannels[] = { dry[0].data(), dry[1].data() };
        float* processedChannels[] = { processed[0].data(), processed[1].data() };
        fade.mix (dryChannels, processedChannels, 2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& expected = expectDry ? dry[ch] : before[ch];
            EXPECT_EQ (std::memcmp (processed[ch].data(), expected.data(), sizeof (float) * (size_t) numSamples), 0) << "channel " << ch;
        }
    };

    check (false, 500);

    fade.setBypassed (true);
    EXPECT_TRUE (fade.needsDry());
    std::vector<float> skip (fadeLength);
    const float* skipDry[] = { skip.data() };
    float* skipProcessed[] = { skip.data() };
    fade.mix (skipDry, skipProcessed, 1, fadeLength);
    check (true, 700);

    // A new preparation ends a fade where it heads.
    fade.setBypassed (false);
    fade.prepare (sampleRate);
    EXPECT_FALSE (fade.needsDry());
    check (false, 300);
}

TEST (BypassFade, SettingTheSameStateAgainStartsNoFade)
{
    BypassFade fade;
    fade.prepare (sampleRate);
    fade.setBypassed (false);
    EXPECT_FALSE (fade.isFading());

    dryShare (fade, true, 100, 100);
    fade.setBypassed (true);
    const auto rest = dryShare (fade, true, fadeLength - 100, 256);
    EXPECT_NEAR (rest[0], analyticWeight (100), 1.0e-6);
    EXPECT_FALSE (fade.isFading());
}
} // namespace
