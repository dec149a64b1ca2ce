#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The hosted plug-ins and the framework need a message manager on this thread
// (no display is opened).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
