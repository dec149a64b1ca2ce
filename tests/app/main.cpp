#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework's singletons live for the whole run: the tests make processors
// (state blocks, reference renderings) and read and write settings files in-process.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
