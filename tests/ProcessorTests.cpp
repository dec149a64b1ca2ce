/*
 * Pins what a host can observe of the processor: its parameter table, fixed answers, buses,
 * starting sound and editor. Each test builds fresh processors, so no settings carry over from one
 * to another. The sound tests change at most one parameter, then compare the output with a
 * ReferenceChain set up by hand, where -1 means that no sample differs.
 */
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

namespace
{
// One row of the table, in plain units; defaultText is the default as a host displays it.
struct ExpectedParameter
{
    int index;
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* defaultText;
};

// Written out literally: the host sees exactly this table.
const ExpectedParameter expectedParameters[] = {
    { 0, "lowGain", "LowGain", -12, 12, 0, "0.00" },
    { 1, "lowMS", "LowMS", 0, 1, 0, "0.00" },
    { 2, "lowFreq", "LowFreq", 20, 200, 110, "110.00" },
    { 3, "midLowGain", "MidLowGain", -12, 12, 0, "0.00" },
    { 4, "midLowMS", "MidLowMS", 0, 1, 0, "0.00" },
    { 5, "midLowFreq", "MidLowFreq", 200, 3000, 1600, "1600.00" },
    { 6, "midHighGain", "MidHighGain", -12, 12, 0, "0.00" },
    { 7, "midHighMS", "MidHighMS", 0, 1, 0, "0.00" },
    { 8, "midHighFreq", "MidHighFreq", 3000, 10000, 6500, "6500.00" },
    { 9, "highGain", "HighGain", -12, 12, 0, "0.00" },
    { 10, "highMS", "HighMS", 0, 1, 0, "0.00" },
    { 11, "highFreq", "HighFreq", 10000, 20000, 15000, "15000.00" },
};

// Runs the test below once for each row, so a wrong parameter fails under its own name without
// hiding the others.
class ParameterTable : public ::testing::TestWithParam<ExpectedParameter> {};

TEST_P (ParameterTable, HostSeesParameterAtItsIndexWithLinearRangeAndDefault)
{
    const auto& expected = GetParam();
    VelmoraEqAudioProcessor processor;

    const auto& parameters = processor.getParameters();
    // Stops here on a wrong count, since the rows index this list up to 11.
    ASSERT_EQ (parameters.size(), 12);

    // The mid/side switches are float parameters too, with a range of 0 to 1, so one cast serves
    // all rows.
    auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[expected.index]);
    ASSERT_NE (parameter, nullptr);
    EXPECT_EQ (parameter->getParameterIndex(), expected.index);
    EXPECT_EQ (parameter->paramID, juce::String (expected.id));
    EXPECT_EQ (parameter->getName (100), juce::String (expected.name));
    EXPECT_EQ (parameter->getLabel(), juce::String());

    const auto& range = parameter->range;
    EXPECT_FLOAT_EQ (range.start, expected.minimum);
    EXPECT_FLOAT_EQ (range.end, expected.maximum);
    EXPECT_FLOAT_EQ (range.interval, 0.0f);
    EXPECT_FLOAT_EQ (range.skew, 1.0f);
    EXPECT_FLOAT_EQ (parameter->get(), expected.defaultValue);

    // Linear: the normalised value is the plain value's fraction of the range.
    EXPECT_NEAR (range.convertTo0to1 (expected.minimum + 0.25f * (expected.maximum - expected.minimum)), 0.25f, 1e-6f);
    // Called through the base class because the float parameter keeps this override private. The
    // result is normalised: lowFreq gives (110 - 20) / (200 - 20) = 0.5.
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(),
                 (expected.defaultValue - expected.minimum) / (expected.maximum - expected.minimum), 1e-6f);

    // Hosts and the knobs' text boxes show two decimals; text typed in is read back.
    auto& hostView = static_cast<juce::AudioProcessorParameter&> (*parameter);
    EXPECT_EQ (hostView.getCurrentValueAsText(), juce::String (expected.defaultText));
    // Normalised 0 is the bottom of the range, so lowGain reads "-12.00". The length of 0 must not
    // cut the text short.
    EXPECT_EQ (hostView.getText (0.0f, 0), juce::String (expected.minimum, 2));
    EXPECT_NEAR (hostView.getValueForText (expected.defaultText), hostView.getValue(), 1e-6f);

    // The value-tree state knows it by the same ID.
    EXPECT_EQ (processor.valueTreeState.getParameter (expected.id), parameter);
}

// The IDs are unique and purely alphanumeric, as test names must be.
INSTANTIATE_TEST_SUITE_P (AllTwelve, ParameterTable, ::testing::ValuesIn (expectedParameters),
                          [] (const auto& info) { return std::string (info.param.id); });

TEST (Processor, ValueTreeHasTypeEqvtsAndNoUndoManager)
{
    VelmoraEqAudioProcessor processor;
    EXPECT_EQ (processor.valueTreeState.state.getType().toString(), "eqvts");
    EXPECT_EQ (processor.valueTreeState.undoManager, nullptr);
}

TEST (Processor, FixedAnswers)
{
    VelmoraEqAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "VelmoraEQ");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // With a single program, 3 is out of range and must leave the current program at 0. The rename
    // must have no effect either, which the loop below checks at index 0.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Indices outside the one program, negative ones included, must give an empty name as well.
    for (int index : { -1, 0, 1, 7, 1000 })
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << "index " << index;
}

TEST (Processor, DefaultBusesAreOneStereoInputAndOneStereoOutput)
{
    VelmoraEqAudioProcessor processor;
    // Asserted first because getBus gives null for a bus that does not exist, and the lines below
    // dereference it.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // On by default: plug-in formats derive from this whether a host may leave them off.
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (Processor, NewProcessorHoldsDefaultBandSettingsAndInactiveFilters)
{
    // No band is active before its first change: nothing filters, not even at 0 dB.
    {
        // No parameter is touched here, so the output must match a chain in which no band was ever
        // set.
        VelmoraEqAudioProcessor processor;
        ReferenceChain noBands;
        EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, noBands), -1);
    }

    // A band's first change designs it with the other two values at their defaults:
    // a gain alone at the default frequency on mid, a channel alone at 0 dB.
    const int frequencies[] = { 110, 1600, 6500, 15000 };

    // These are the default frequencies of the table above, one per band.
    for (int band = 0; band < 4; ++band)
    {
        // Changes one parameter on a new processor but sets all three values on the reference. The
        // two agree only if the processor fills in the values it was not given from their
        // defaults.
        const auto firstChangeSoundsAs = [&] (const char* id, float value, float gainDb, int channel)
        {
            VelmoraEqAudioProcessor processor;
            SignalHelpers::setParameter (processor, id, value);
            ReferenceChain expected;
            expected.setGain (band, gainDb);
            expected.setFrequency (band, frequencies[band]);
            expected.setChannel (band, channel);
            EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, expected), -1) << id;
        };

        const auto& ids = ParameterIds::bandParameterIds[(size_t) band];
        // For the first band this sets lowGain to 6 and expects 6 dB at 110 Hz on mid, channel 0.
        firstChangeSoundsAs (ids.gain, 6.0f, 6.0f, 0);
        // Moving only the channel must activate the band as well, at 0 dB on side, channel 1.
        firstChangeSoundsAs (ids.ms, 1.0f, 0.0f, 1);
    }
}

TEST (Processor, LevelsStartAtZero)
{
    VelmoraEqAudioProcessor processor;
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
}

// Hosts ask hasEditor before they open an editor: it must say what createEditor does.
TEST (Processor, HasAnEditorOnlyWhenGivenOne)
{
    VelmoraEqAudioProcessor bare;
    EXPECT_FALSE (bare.hasEditor());
    EXPECT_EQ (bare.createEditor(), nullptr);
    EXPECT_EQ (bare.createEditorIfNeeded(), nullptr);

    // Static so that the lambda can write to it without a capture.
    static VelmoraEqAudioProcessor* askedBy = nullptr;
    VelmoraEqAudioProcessor given ([] (VelmoraEqAudioProcessor& owner) -> juce::AudioProcessorEditor*
                                   {
                                       askedBy = &owner;
                                       return nullptr;
                                   });
    // True although this factory returns null: the answer depends on having been given a factory,
    // not on what it makes. Asking therefore never has to build an editor.
    EXPECT_TRUE (given.hasEditor());
    EXPECT_EQ (given.createEditor(), nullptr);
    EXPECT_EQ (askedBy, &given);
}

TEST (Processor, FactoryMakesTheProcessorWithItsEditor)
{
    // The caller owns the returned processor, so it is held in a unique_ptr. The editor is only
    // asked about, not opened.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<VelmoraEqAudioProcessor*> (processor.get()), nullptr);
    EXPECT_TRUE (processor->hasEditor());
}
} // namespace
