// The fast path is compiled for every SIMD target Highway knows and picked at run
// time; each target this CPU can run must give the reference chain's bits.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "BandEngine.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ReferenceChain.h"
#include "RestingChain.h"
#include "SignalHelpers.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct RestoreTargets
{
    ~RestoreTargets() { hwy::SetSupportedTargetsForTest (0); }
};

TEST (SimdTargets, EveryTargetGivesTheReferenceBits)
{
    const RestoreTargets restore;
    const auto targets = hwy::SupportedAndGeneratedTargets();
    EXPECT_GE (targets.size(), 2u) << "only one target compiled";

    for (auto target : targets)
    {
        hwy::SetSupportedTargetsForTest (target);

        // Mixes that take each route: one channel, both in one vector or two, flat.
        for (int mix : { 0b0000, 0b0001, 0b0101, 0b1110, 0b0011, 0b1111 })
        {
            for (int onSide : { 0, 1 })
            {
                VelmoraEqAudioProcessor processor;
                ReferenceChain reference;
                processor.prepareToPlay (48000.0, 512); // picks the target for this run
                reference.prepare (48000.0);

                for (int band = 0; band < 4; ++band)
                {
                    if (((mix >> band) & 1) == 0)
                        continue;
                    const auto channel = (band + onSide) % 2;
                    const auto gain = band % 2 == 0 ? 7.0f : -4.0f;
                    SignalHelpers::setParameter (processor, ParameterIds::bandParameterIds[(size_t) band].gain, gain);
                    SignalHelpers::setParameter (processor, ParameterIds::bandParameterIds[(size_t) band].ms, (float) channel);
                    reference.setGain (band, gain);
                    reference.setChannel (band, channel);
                }

                for (int block : { 512, 3, 1000 })
                {
                    auto product = SignalHelpers::makeNoise (2, block, block + mix), expected = product;
                    SignalHelpers::process (processor, product);
                    reference.process (expected);
                    ASSERT_EQ (SignalHelpers::firstBitDifference (product, expected), -1)
                        << hwy::TargetName (target) << ", mix " << mix << ", block of " << block;
                }
            }
        }
    }
}

// Bands at rest in both precisions, in every layout of a channel, through the fast
// path and through each band's own pass: the same bits, except that two precise
// bands in a row hand their signal on in double, not rounded to float.
struct Layout
{
    const char* bands; // per band in chain order: F float or D double, lower case on side
};

class RestingPrecisions : public ::testing::TestWithParam<Layout> {};

TEST_P (RestingPrecisions, FastPathMatchesEachBandOnItsOwn)
{
    const RestoreTargets restore;
    const std::string layout = GetParam().bands;
    constexpr double rate = 48000.0;

    bool precisePairs = false;
    for (size_t i = 1; i < layout.size(); ++i)
        for (size_t j = i; j-- > 0;)
            if ((std::islower (layout[j]) != 0) == (std::islower (layout[i]) != 0))
            {
                precisePairs = precisePairs || (std::toupper (layout[i]) == 'D' && std::toupper (layout[j]) == 'D');
                break;
            }

    for (auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);

        // A low shelf at 20 Hz rests in double at 48 kHz, a peak at 1600 Hz in float.
        std::vector<BandEngine> fast;
        for (size_t i = 0; i < layout.size(); ++i)
        {
            const auto precise = std::toupper (layout[i]) == 'D';
            const auto frequency = precise ? 20 + 3 * (int) i : 1600 + 300 * (int) i;
            fast.emplace_back (precise ? 0 : 1, frequency);
            fast.back().prepare (rate);
            fast.back().setTarget (precise || i % 2 == 0 ? 12.0f : -7.0f, frequency, std::islower (layout[i]) != 0 ? 1 : 0, true);
            ASSERT_EQ (fast.back().isPrecise(), precise) << layout << " band " << i;
        }
        auto own = fast;

        std::vector<BandEngine*> chain;
        for (auto& band : fast)
            chain.push_back (&band);

        // Blocks shorter than, as long as and just longer than the fronts' edges, too.
        for (int block : { 512, 3, 1000, 1, 8, 9, 10, 11 })
        {
            auto product = SignalHelpers::makeNoise (2, block, block), expected = product;
            RestingChain::process (chain.data(), (int) chain.size(), product.getWritePointer (0), product.getWritePointer (1), block);

            float* midSide[] = { expected.getWritePointer (0), expected.getWritePointer (1) };
            RestingChain::convertMeasuringBefore (midSide[0], midSide[1], block);
            for (auto& band : own)
                band.process (midSide, block);
            RestingChain::convertMeasuringAfter (midSide[0], midSide[1], block);

            if (! precisePairs)
            {
                ASSERT_EQ (SignalHelpers::firstBitDifference (product, expected), -1)
                    << hwy::TargetName (target) << ", " << layout << ", block of " << block;
                continue;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_NEAR (product.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f)
                        << hwy::TargetName (target) << ", " << layout << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, RestingPrecisions,
                          ::testing::Values (Layout { "DFFF" }, Layout { "DDFF" }, Layout { "FDFF" }, Layout { "FFFD" },
                                             Layout { "DDDD" }, Layout { "DFDF" }, Layout { "DdFf" }, Layout { "dDfF" },
                                             Layout { "D" }, Layout { "d" }, Layout { "DDdd" }, Layout { "FdDf" },
                                             Layout { "DDDF" }, Layout { "ddd" }, Layout { "dff" }, Layout { "DDDf" },
                                             Layout { "DfFf" }, Layout { "DDDd" }, Layout { "Dd" }, Layout { "dFF" },
                                             Layout { "DFFf" }, Layout { "DDFf" }, Layout { "Dfff" }, Layout { "Ddff" },
                                             Layout { "Dddd" }, Layout { "DFff" }, Layout { "DDff" }, Layout { "DDDDdd" },
                                             Layout { "dddF" }, Layout { "DdDD" }, Layout { "DDDdf" }),
                          [] (const auto& info)
                          {
                              std::string name;
                              for (const char* c = info.param.bands; *c != 0; ++c)
                                  name += std::islower (*c) != 0 ? std::string ("s") + (char) std::toupper (*c) : std::string (1, *c);
                              return name;
                          });
} // namespace

namespace
{
// The conversion's peak is what the meters show: on every target, a sample that is
// no number makes it NaN and an infinite one infinite, wherever it stands.
struct BadValue
{
    const char* name;
    float value;
};

class ConversionPeaks : public ::testing::TestWithParam<BadValue> {};

TEST_P (ConversionPeaks, SeeABadSampleAtEveryPositionOnEveryTarget)
{
    const RestoreTargets restore;
    const auto bad = GetParam().value;
    constexpr int length = 37; // whole vectors of every width and a tail

    for (auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);

        for (int channel = 0; channel < 2; ++channel)
            for (int position = 0; position < length; ++position)
                for (auto convert : { RestingChain::convertMeasuringBefore, RestingChain::convertMeasuringAfter })
                {
                    std::vector<float> pair[2] = { std::vector<float> (length, 0.25f), std::vector<float> (length, -0.125f) };
                    pair[channel][(size_t) position] = bad;
                    const auto peak = convert (pair[0].data(), pair[1].data(), length);

                    const auto where = std::string (hwy::TargetName (target)) + ", channel " + std::to_string (channel) + ", position "
                                       + std::to_string (position);
                    if (std::isnan (bad))
                        EXPECT_TRUE (std::isnan (peak)) << where << ": " << peak;
                    else
                        EXPECT_EQ (peak, std::numeric_limits<float>::infinity()) << where;
                }
    }
}

INSTANTIATE_TEST_SUITE_P (Values, ConversionPeaks,
                          ::testing::Values (BadValue { "Nan", std::numeric_limits<float>::quiet_NaN() },
                                             BadValue { "Infinity", std::numeric_limits<float>::infinity() },
                                             BadValue { "NegativeInfinity", -std::numeric_limits<float>::infinity() }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
