// What a change of settings costs the audio thread: nothing at all when it leaves
// the design as it was, and at most 3000 designs a second while a band glides,
// at every rate.
#include <gtest/gtest.h>

#include "BandFilter.h"
#include "Equaliser.h"
#include "SignalHelpers.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace
{
struct StoredValues : BandValueSource
{
    BandValues read (int band) const noexcept override { return values[(size_t) band]; }

    std::array<BandValues, 4> values { { { 6.0f, 110.0f, 0.0f }, { -5.0f, 1600.0f, 1.0f },
                                         { 4.0f, 6500.0f, 0.0f }, { -3.0f, 15000.0f, 1.0f } } };
};

// An equaliser on its own values, every band adopted at once.
struct Rig
{
    explicit Rig (double rate)
    {
        equaliser.prepare (rate);
        for (int band = 0; band < Equaliser::numBands; ++band)
            equaliser.markChanged (band);
    }

    void change (int band, BandValues v)
    {
        values.values[(size_t) band] = v;
        equaliser.markChanged (band);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        equaliser.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
    }

    StoredValues values;
    Equaliser equaliser { values };
};

// The smallest gain above `gainDb` whose design is the same.
float gainStepUnderRounding (float gainDb)
{
    const auto amplitude = [] (float g) { return BandFilter::amplitudeOf (juce::Decibels::decibelsToGain (g)); };
    const auto next = std::nextafter (gainDb, 100.0f);
    return amplitude (next) == amplitude (gainDb) ? next : gainDb;
}

struct AlikeCase
{
    const char* name;
    double rate;
    int band;
    BandValues to;
};

const auto nan = std::numeric_limits<float>::quiet_NaN();

const AlikeCase alikeCases[] = {
    { "SameWholeHz", 48000.0, 1, { -5.0f, 1600.7f, 1.0f } },
    { "SameWholeHzInDouble", 48000.0, 0, { 12.0f, 20.4f, 0.0f } },
    { "GainStepUnderRounding", 48000.0, 2, { gainStepUnderRounding (4.0f), 6500.0f, 0.0f } },
    { "NanGain", 48000.0, 3, { nan, 15000.0f, 1.0f } },
    { "NanFrequency", 96000.0, 1, { -5.0f, nan, 1.0f } },
    { "NanChannel", 44100.0, 2, { 4.0f, 6500.0f, nan } },
    { "BothAboveTheLimitAt8kHz", 8000.0, 3, { -3.0f, 19000.0f, 1.0f } },
};

class AlikeChanges : public ::testing::TestWithParam<AlikeCase> {};

// Against a twin that never sees the change: the same bits block after block (a
// glide, or a pass outside the float path, would change them), and no design.
TEST_P (AlikeChanges, CostNothing)
{
    const auto& c = GetParam();
    if (std::string (c.name) == "GainStepUnderRounding")
        ASSERT_NE (c.to.gain, 4.0f) << "no gain step under rounding found";

    Rig changed (c.rate), twin (c.rate);
    if (c.band == 0)
        for (auto* rig : { &changed, &twin })
            rig->change (0, { 12.0f, 20.0f, 0.0f }); // a low shelf that rests in double

    for (int block = 0; block < 40; ++block)
    {
        if (block == 20)
            changed.change (c.band, c.to);

        const auto designs = changed.equaliser.getDesignCount();
        auto buffer = SignalHelpers::makeNoise (2, 256, block, 0.25f), other = buffer;
        changed.process (buffer);
        twin.process (other);

        ASSERT_EQ (SignalHelpers::firstBitDifference (buffer, other), -1) << "block " << block;
        if (block >= 20)
            ASSERT_EQ (changed.equaliser.getDesignCount(), designs) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, AlikeChanges, ::testing::ValuesIn (alikeCases),
                          [] (const auto& info) { return std::string (info.param.name); });

class DesignRate : public ::testing::TestWithParam<double> {};

// One band gliding without pause, its target swept a little every 16-frame block
// (faster than the glide follows, so it never settles): the designs of one second
// of audio.
TEST_P (DesignRate, AtMost3000DesignsASecond)
{
    const auto rate = GetParam();
    Rig rig (rate);
    constexpr int blockSize = 16;
    const auto second = (int) rate;
    std::uint64_t designsAtStart = 0;

    for (int done = 0, block = 0; done < 2 * second; done += blockSize, ++block)
    {
        if (done >= second && designsAtStart == 0)
            designsAtStart = rig.equaliser.getDesignCount();

        const auto phase = (float) std::sin (2.0 * juce::MathConstants<double>::pi * done / (0.3 * rate));
        rig.change (1, { 12.0f * phase, 1600.0f + 1400.0f * phase, 1.0f });
        auto buffer = SignalHelpers::makeNoise (2, blockSize, block, 0.25f);
        rig.process (buffer);
    }

    const auto designs = rig.equaliser.getDesignCount() - designsAtStart;
    EXPECT_LE (designs, 3000u) << rate << " Hz";
    EXPECT_GE (designs, 2600u) << rate << " Hz: the band stopped gliding";
    std::printf ("%8.0f Hz: %llu designs in one second\n", rate, (unsigned long long) designs);
}

INSTANTIATE_TEST_SUITE_P (Rates, DesignRate,
                          ::testing::Values (8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                             176400.0, 192000.0, 352800.0, 384000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });
} // namespace
