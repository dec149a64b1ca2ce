/*
 * Checks that the editor's controls and the processor's parameters stay in step in both
 * directions. The band tests move a control and read the parameter, or the reverse, and some
 * compare the processor's output with a reference chain set the same way. The state tests edit a
 * copy of the parameter tree, load it before or after the editor opens, and read the controls. The
 * last tests cover the editor made through createPluginFilter and editors destroyed while updates
 * are pending. In each test the processor is created before its editor and outlives it.
 */
#include "EditorTestSupport.h"

#include "ParameterIds.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

#include <map>
#include <thread>

namespace
{
using editortest::findChildNamed;

// Ties a band to the component names of its controls. The number indexes
// ParameterIds::bandParameterIds and is passed unchanged to ReferenceChain; only printed names and
// test names use band + 1.
struct BandControls
{
    int band; // 0 low to 3 high
    const char* selector;
    const char* gainKnob;
    const char* freqKnob;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// BandControls.
void PrintTo (const BandControls& c, std::ostream* os) { *os << "band " << c.band + 1; }

const BandControls bandControls[] {
    { 0, "lowMS combo box",     "lowGain slider",     "LowFreq" },
    { 1, "midLowMS combo box",  "midLowGain slider",  "MidLowFreq" },
    { 2, "midHighMS combo box", "midHighGain slider", "MidHighFreq" },
    { 3, "highMS combo box",    "highGain slider",    "HighFreq" },
};

// The id must belong to a parameter of this processor; callers get a reference and do no check of
// their own.
juce::RangedAudioParameter& parameter (VelmoraEqAudioProcessor& processor, const char* id)
{
    auto* found = processor.valueTreeState.getParameter (id);
    jassert (found != nullptr);
    return *found;
}

// getValue is normalised to 0..1, so it is converted to real units: for a gain, 1.0 becomes 12 and
// 0.1875 becomes -7.5.
float valueOf (VelmoraEqAudioProcessor& processor, const char* id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

// A saved state like the one a file holds: the current tree with some values replaced.
juce::MemoryBlock stateWith (VelmoraEqAudioProcessor& processor, const std::map<juce::String, float>& values)
{
    // copyState makes a deep copy, so the processor itself keeps its values. The "value" property
    // holds real units, such as -9 for a gain, not 0..1. An id in the map that matches no child
    // has no effect.
    auto tree = processor.valueTreeState.copyState();

    for (auto child : tree)
        if (auto it = values.find (child.getProperty ("id").toString()); it != values.end())
            child.setProperty ("value", it->second, nullptr);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

void load (VelmoraEqAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

juce::ComboBox& selector (GUIEditor& editor, const char* name)
{
    auto* found = dynamic_cast<juce::ComboBox*> (findChildNamed (editor, name));
    jassert (found != nullptr);
    return *found;
}

juce::Slider& knob (GUIEditor& editor, const char* name)
{
    auto* found = dynamic_cast<juce::Slider*> (findChildNamed (editor, name));
    jassert (found != nullptr);
    return *found;
}

// Members are built in the order written and destroyed in reverse, so the processor must stay
// above the editor that is attached to it.
class SelectorBinding : public ::testing::TestWithParam<BandControls>
{
protected:
    VelmoraEqAudioProcessor processor;
    GUIEditor editor { processor, processor.valueTreeState };
    const char* msId = ParameterIds::bandParameterIds[(size_t) GetParam().band].ms;
};

TEST_P (SelectorBinding, ChoosingAnItemSetsTheBandsChannel)
{
    auto& box = selector (editor, GetParam().selector);
    const auto band = GetParam().band;

    // At +12 dB the channel the band filters is plain in the output.
    SignalHelpers::setParameter (processor, ParameterIds::bandParameterIds[(size_t) band].gain, 12.0f);
    // The reference gets the same gain and channel as the band under test, so a match shows that
    // the selector reaches the filter and not just the parameter.
    ReferenceChain reference;
    reference.setGain (band, 12.0f);

    // The synchronous notification runs the listeners before setSelectedId returns, so the
    // parameter can be read on the next line. Item ids are one above the parameter's value: 2 sets
    // 1.0 and 1 sets 0.0.
    box.setSelectedId (2, juce::sendNotificationSync); // "Side"
    EXPECT_EQ (valueOf (processor, msId), 1.0f);
    reference.setChannel (band, 1);
    EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, reference), -1) << "the band filters side";

    box.setSelectedId (1, juce::sendNotificationSync); // "Mid"
    EXPECT_EQ (valueOf (processor, msId), 0.0f);
    reference.setChannel (band, 0);
    EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, reference), -1) << "the band filters mid";

    // Only this band moved.
    for (const auto& other : ParameterIds::bandParameterIds)
        EXPECT_EQ (valueOf (processor, other.ms), 0.0f) << other.ms;
}

TEST_P (SelectorBinding, ParameterChangesMoveTheSelector)
{
    auto& box = selector (editor, GetParam().selector);

    // A change made on the message thread reaches the box at once, so no messages need pumping
    // here.
    parameter (processor, msId).setValueNotifyingHost (1.0f);
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), "Side");

    parameter (processor, msId).setValueNotifyingHost (0.0f);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getText(), "Mid");
}

TEST_P (SelectorBinding, KnobsAndParametersFollowEachOther)
{
    const auto& ids = ParameterIds::bandParameterIds[(size_t) GetParam().band];
    auto& gain = knob (editor, GetParam().gainKnob);
    auto& freq = knob (editor, GetParam().freqKnob);

    gain.setValue (-7.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (processor, ids.gain), -7.5f);

    // The band follows: it sounds at the parameter's gain.
    ReferenceChain reference;
    reference.setGain (GetParam().band, valueOf (processor, ids.gain));
    EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, reference), -1);

    const auto& range = parameter (processor, ids.freq).getNormalisableRange();
    const auto target = range.convertFrom0to1 (0.25f);
    freq.setValue (target, juce::sendNotificationSync);
    // The tolerance is a thousandth of the target, 1 Hz at 1000 Hz, so it grows with the band's
    // frequencies.
    EXPECT_NEAR (valueOf (processor, ids.freq), target, 1e-3f * target);

    // These are normalised values: 1.0 is the top of the gain range, 12, and 0.0 the bottom of the
    // frequency range.
    parameter (processor, ids.gain).setValueNotifyingHost (1.0f);
    EXPECT_DOUBLE_EQ (gain.getValue(), 12.0);
    parameter (processor, ids.freq).setValueNotifyingHost (0.0f);
    EXPECT_DOUBLE_EQ (freq.getValue(), range.start);
}

INSTANTIATE_TEST_SUITE_P (GUIEditor, SelectorBinding, ::testing::ValuesIn (bandControls),
                          [] (const auto& testInfo) { return "band" + std::to_string (testInfo.param.band + 1); });

// A loaded state may hold any value from 0 to 1: only a whole 1 filters side, so
// only a whole 1 shows "Side".
struct InBetweenCase
{
    float value;
    int selectedId;
};

void PrintTo (const InBetweenCase& c, std::ostream* os) { *os << c.value; }

// Holds no editor, because the tests differ in whether it opens before or after the load.
class LoadedChannelValue : public ::testing::TestWithParam<InBetweenCase>
{
protected:
    VelmoraEqAudioProcessor processor;

    juce::MemoryBlock stateWithEveryBandAt (float value)
    {
        std::map<juce::String, float> values;

        for (const auto& ids : ParameterIds::bandParameterIds)
            values[ids.ms] = value;

        return stateWith (processor, values);
    }

    void expectSelectors (GUIEditor& editor)
    {
        for (const auto& band : bandControls)
        {
            auto& box = selector (editor, band.selector);
            EXPECT_EQ (box.getSelectedId(), GetParam().selectedId) << band.selector;
            EXPECT_EQ (box.getText(), GetParam().selectedId == 2 ? "Side" : "Mid") << band.selector;
        }
    }
};

TEST_P (LoadedChannelValue, ShowsInAnOpenEditor)
{
    GUIEditor editor { processor, processor.valueTreeState };
    // For the value 0 this first puts the selectors on "Side", so the second load has to move them
    // back; for 1 it is the other way round.
    load (processor, stateWithEveryBandAt (1.0f - GetParam().value)); // start from the other side
    load (processor, stateWithEveryBandAt (GetParam().value));
    // Makes sure that a value such as 0.6 arrives unrounded; otherwise the selectors would be
    // tested with a plain 0 or 1.
    ASSERT_FLOAT_EQ (valueOf (processor, ParameterIds::lowMS), GetParam().value);
    expectSelectors (editor);
}

TEST_P (LoadedChannelValue, ShowsInAnEditorOpenedAfterwards)
{
    load (processor, stateWithEveryBandAt (GetParam().value));
    GUIEditor editor { processor, processor.valueTreeState };
    expectSelectors (editor);
}

// The cases from 0.51 to 0.99 would fail if the selector rounded to the nearest item. Test names
// must be unique, and lround keeps 0.51 at "value51" even if the product falls just below 51.
INSTANTIATE_TEST_SUITE_P (GUIEditor, LoadedChannelValue, ::testing::Values (
    InBetweenCase { 0.0f, 1 }, InBetweenCase { 0.4f, 1 }, InBetweenCase { 0.5f, 1 },
    InBetweenCase { 0.51f, 1 }, InBetweenCase { 0.6f, 1 }, InBetweenCase { 0.99f, 1 }, InBetweenCase { 1.0f, 2 }),
    [] (const auto& testInfo) { return "value" + std::to_string ((int) std::lround (testInfo.param.value * 100)); });

TEST (GUIEditor, OpenedAfterAStateLoadShowsTheLoadedValues)
{
    // Serves only to build the block. The values go into a second, new processor, so what the
    // editor shows there can come only from the load.
    VelmoraEqAudioProcessor source;
    const std::map<juce::String, float> loaded {
        { ParameterIds::lowGain, -9.0f },      { ParameterIds::lowFreq, 47.0f },       { ParameterIds::lowMS, 1.0f },
        { ParameterIds::midLowGain, 4.5f },    { ParameterIds::midLowFreq, 250.0f },   { ParameterIds::midLowMS, 0.0f },
        { ParameterIds::midHighGain, -1.0f },  { ParameterIds::midHighFreq, 9000.0f }, { ParameterIds::midHighMS, 1.0f },
        { ParameterIds::highGain, 11.0f },     { ParameterIds::highFreq, 10500.0f },   { ParameterIds::highMS, 0.0f },
    };
    const auto block = stateWith (source, loaded);

    VelmoraEqAudioProcessor processor;
    load (processor, block);
    GUIEditor editor { processor, processor.valueTreeState };

    for (const auto& band : bandControls)
    {
        const auto& ids = ParameterIds::bandParameterIds[(size_t) band.band];
        EXPECT_NEAR (knob (editor, band.gainKnob).getValue(), loaded.at (ids.gain), 1e-3) << band.gainKnob;
        EXPECT_NEAR (knob (editor, band.freqKnob).getValue(), loaded.at (ids.freq), 1e-2) << band.freqKnob;
        EXPECT_EQ (selector (editor, band.selector).getSelectedId(), loaded.at (ids.ms) > 0.5f ? 2 : 1) << band.selector;
    }
}

// The application and the plug-ins open the editor that their processor, from
// createPluginFilter, makes: this one, bound to that processor.
TEST (GUIEditor, IsTheOneThePluginsProcessorOpens)
{
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    // A cast to a reference throws std::bad_cast if the factory makes another type, which fails
    // the test.
    auto& processor = dynamic_cast<VelmoraEqAudioProcessor&> (*made);
    ASSERT_TRUE (processor.hasEditor());

    // The caller owns the returned editor. Being declared after the processor's pointer, it is
    // destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<GUIEditor*> (opened.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor);

    parameter (processor, ParameterIds::highGain).setValueNotifyingHost (0.0f);
    EXPECT_DOUBLE_EQ (knob (*editor, "highGain slider").getValue(), -12.0);

    // As a host closes it.
    processor.editorBeingDeleted (editor);
}

// Editors come and go while parameters keep changing, from the message thread and from
// another thread (whose changes reach the controls later, through the message queue). An
// attachment, listener or queued update left behind by a destroyed editor would then be
// used after it is freed, which AddressSanitizer reports.
TEST (GUIEditor, ReopeningWhileParametersChangeLeavesNothingBehind)
{
    VelmoraEqAudioProcessor processor;
    // A fixed seed makes each run use the same values.
    juce::Random random (7);

    auto changeEverything = [&]
    {
        for (const auto& row : ParameterIds::parameterTable)
            parameter (processor, row.id).setValueNotifyingHost (random.nextFloat());
    };

    for (int round = 0; round < 6; ++round)
    {
        auto editor = std::make_unique<GUIEditor> (processor, processor.valueTreeState);

        knob (*editor, "lowGain slider").setValue (round - 4.0, juce::sendNotificationSync);
        selector (*editor, "highMS combo box").setSelectedId (1 + round % 2, juce::sendNotificationSync);
        changeEverything();
        editortest::snapshot (*editor);

        // Changes from another thread leave updates queued for the editor's controls.
        std::thread other (changeEverything);
        // Joining at once keeps two threads from using random together. Updates queued by the
        // thread are still waiting, as no messages have been pumped since.
        other.join();

        // The editor must go before the pump: only then would an update that still points to it be
        // delivered after its destruction.
        editor.reset();
        editortest::pumpMessages (20);
        changeEverything();
        editortest::pumpMessages (5);
    }

    // Parameters still reach a new editor after all that.
    parameter (processor, ParameterIds::midLowGain).setValueNotifyingHost (1.0f);
    GUIEditor last { processor, processor.valueTreeState };
    EXPECT_DOUBLE_EQ (knob (last, "midLowGain slider").getValue(), 12.0);

    std::thread other ([&] { parameter (processor, ParameterIds::midLowGain).setValueNotifyingHost (0.0f); });
    other.join();
    // The change came from another thread, so the knob moves only once the queue has been run.
    editortest::pumpMessages (20);
    EXPECT_DOUBLE_EQ (knob (last, "midLowGain slider").getValue(), -12.0);
}
} // namespace
