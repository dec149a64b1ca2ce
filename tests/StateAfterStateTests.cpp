// One hostile state after another: the second's names all sort before the first's,
// which are still in the framework's pool of names while the first is in force.
// Each load must cost what it would alone (the pool is one sorted array: every name
// put in front of the first state's would move them all).
#include <gtest/gtest.h>

#include "BuildKind.h"

#include "PluginProcessor.h"
#include "StateEnvelope.h"

#include <ctime>
#include <cstdio>
#include <string>

namespace
{
constexpr int numNames = 160000;

class StateAfterState : public ::testing::TestWithParam<bool> {};

TEST_P (StateAfterState, TwoHostileStatesLoadInUnderASecondAndAHalf)
{
    if (! BuildKind::isAsShipped())
        GTEST_SKIP() << "timed in optimised builds without sanitizers only";

    const auto attributes = GetParam();
    const auto first = stateEnvelope (manyNamesState ('z', numNames, attributes));
    const auto second = stateEnvelope (manyNamesState ('a', numNames, attributes));
    ASSERT_GT (first.getSize(), 1900000u);

    VelmoraEqAudioProcessor processor;
    const auto& tree = processor.valueTreeState.state;
    // Processor time, not wall time: the machine may be busy with other work.
    const auto started = std::clock();

    processor.setStateInformation (first.getData(), (int) first.getSize());
    const auto firstName = attributes ? tree.getPropertyName (0).toString() : tree.getChild (0).getType().toString();
    const auto tookFirst = (double) (std::clock() - started) / CLOCKS_PER_SEC;
    processor.setStateInformation (second.getData(), (int) second.getSize());

    const auto took = (double) (std::clock() - started) / CLOCKS_PER_SEC;

    // Both adopted, each in place of the one before.
    EXPECT_EQ (firstName, "z0000000");
    EXPECT_EQ (attributes ? tree.getPropertyName (0).toString() : tree.getChild (0).getType().toString(), "a0000000");
    EXPECT_EQ (attributes ? tree.getNumProperties() : tree.getNumChildren() - 12, numNames);
    EXPECT_LT (took, 1.5);
    std::printf ("two states of %d %s: %.3f s (the first %.3f s)\n", numNames, attributes ? "attributes" : "elements",
                 took, tookFirst);
}

INSTANTIATE_TEST_SUITE_P (Shapes, StateAfterState, ::testing::Values (false, true),
                          [] (const auto& info) { return std::string (info.param ? "Attributes" : "Elements"); });
} // namespace
