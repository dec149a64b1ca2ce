#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework's singletons (message manager, string pool) need to live for the
// whole run; ScopedJuceInitialiser_GUI sets them up without opening a display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
