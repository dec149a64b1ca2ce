// The fast path is compiled for every SIMD target Highway knows and picked at run
// time; each target this CPU can run must give the reference chain's bits.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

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
} // namespace
