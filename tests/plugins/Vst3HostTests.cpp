// Loads the built VelmoraEQ.vst3 with the framework's own VST3 host, as a DAW would.

#include <gtest/gtest.h>

#include <iostream>

#include "BypassSwitch.h"
#include "PluginTestSupport.h"
#include "ProcessorHelpers.h"

namespace
{
using namespace plugintest;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VELMORAEQ_VST3_BUNDLE);

        if (found.size() == 1)
            description = *found[0];

        foundTypes = found.size();
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, int index)
    {
        return instance.getParameters()[index];
    }

    static void apply (juce::AudioPluginInstance& instance, const std::vector<Setting>& settings)
    {
        for (const auto& s : settings)
            parameter (instance, s.index)->setValueNotifyingHost (normalised (s));
    }

    // The component's own state (what the plug-in wrote) inside the host's saved block.
    static juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }

    static juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    static inline juce::VST3PluginFormat format;
    static inline juce::PluginDescription description;
    static inline int foundTypes = 0;
};

TEST_F (Vst3Host, BundleDescribesOneStereoEffectFromOskerwand)
{
    ASSERT_EQ (foundTypes, 1) << "scanning " << VELMORAEQ_VST3_BUNDLE;
    EXPECT_EQ (description.name, "VelmoraEQ");
    EXPECT_EQ (description.manufacturerName, "Oskerwand");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_TRUE (description.category.contains ("EQ")) << description.category;

    // The identity hosts store in sessions comes from the manufacturer and plug-in codes.
    const auto again = std::make_unique<juce::OwnedArray<juce::PluginDescription>>();
    format.findAllTypesForFile (*again, VELMORAEQ_VST3_BUNDLE);
    ASSERT_EQ (again->size(), 1);
    EXPECT_EQ ((*again)[0]->uniqueId, description.uniqueId);
    EXPECT_EQ (description.createIdentifierString(), (*again)[0]->createIdentifierString());
}

class Vst3Parameters : public Vst3Host, public ::testing::WithParamInterface<int> {};

TEST_P (Vst3Parameters, HostSeesNameRangeAndDefaultAtIndex)
{
    ASSERT_EQ (foundTypes, 1);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto index = GetParam();
    const auto& expected = expectedParameters[index];
    auto* p = parameter (*instance, index);
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getName (100), expected.name);
    EXPECT_FALSE (p->isDiscrete());

    // The range and default, as the host sees them: through the parameter's own text.
    EXPECT_FLOAT_EQ (p->getText (0.0f, 100).getFloatValue(), expected.minimum);
    EXPECT_FLOAT_EQ (p->getText (1.0f, 100).getFloatValue(), expected.maximum);
    EXPECT_NEAR (p->getText (p->getDefaultValue(), 100).getFloatValue(), expected.defaultValue, 1e-3f);
    EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6f);
    EXPECT_NEAR (p->getDefaultValue(), (expected.defaultValue - expected.minimum) / (expected.maximum - expected.minimum), 1e-6f);

    // Linear: a quarter of the way is a quarter of the range.
    EXPECT_NEAR (p->getText (0.25f, 100).getFloatValue(), expected.minimum + 0.25f * (expected.maximum - expected.minimum), 1e-3f);

    // A value set by the host reads back as the same plain value.
    p->setValueNotifyingHost (0.75f);
    EXPECT_NEAR (p->getValue(), 0.75f, 1e-6f);
    EXPECT_NEAR (p->getCurrentValueAsText().getFloatValue(), expected.minimum + 0.75f * (expected.maximum - expected.minimum), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (HostIndex, Vst3Parameters, ::testing::Range (0, 12),
                          [] (const auto& testInfo) { return std::string (expectedParameters[testInfo.param].id); });

TEST_F (Vst3Host, OnlyTheBypassFollowsTheTwelveParameters)
{
    ASSERT_EQ (foundTypes, 1);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 13);
    EXPECT_EQ (parameters[12], instance->getBypassParameter()) << parameters[12]->getName (100);
    EXPECT_EQ (parameters[12]->getName (100), "Bypass");
}

TEST_F (Vst3Host, SavedStateIsTheProcessorsBlockAndRestoresEveryValue)
{
    ASSERT_EQ (foundTypes, 1);
    auto original = load();
    ASSERT_NE (original, nullptr);
    apply (*original, shapedSettings);

    juce::MemoryBlock saved;
    original->getStateInformation (saved);

    // What the plug-in itself handed the host: the processor's block, followed
    // only by the framework wrapper's own trailer.
    const auto component = componentState (saved);
    ASSERT_GT (component.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (component.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    const auto blockSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    ASSERT_LE (blockSize, component.getSize());
    EXPECT_EQ (bytes[blockSize - 1], 0);
    EXPECT_EQ (juce::String (bytes + 8, blockSize - 9).upToFirstOccurrenceOf (" ", false, false), "<?xml");
    EXPECT_TRUE (component.getSize() == blockSize || juce::String::createStringFromData (bytes + component.getSize() - 15, 15) == "JUCEPrivateData")
        << "unexpected bytes after the processor's block";

    const auto values = readStateBlock (component.getData(), (int) blockSize);
    ASSERT_EQ (values.size(), 12u);

    for (const auto& s : shapedSettings)
        EXPECT_NEAR (values.at (expectedParameters[s.index].id), s.value, 1e-3) << expectedParameters[s.index].id;

    // A fresh instance takes the whole state back.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_NEAR (parameter (*restored, i)->getValue(), parameter (*original, i)->getValue(), 1e-6f) << expectedParameters[i].id;
        EXPECT_EQ (parameter (*restored, i)->getCurrentValueAsText(), parameter (*original, i)->getCurrentValueAsText());
    }

    for (const auto& s : shapedSettings)
        EXPECT_GT (std::abs (parameter (*restored, s.index)->getValue() - parameter (*restored, s.index)->getDefaultValue()), 0.01f)
            << expectedParameters[s.index].id << " is still at its default";
}

TEST_F (Vst3Host, StateFileFromTheApplicationLoadsIntoThePlugin)
{
    ASSERT_EQ (foundTypes, 1);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto block = hostStateWithComponent (makeStateBlock (shapedSettings));
    instance->setStateInformation (block.getData(), (int) block.getSize());

    for (const auto& s : shapedSettings)
        EXPECT_NEAR (parameter (*instance, s.index)->getValue(), normalised (s), 1e-6f) << expectedParameters[s.index].id;

    // And a block that is no state changes nothing.
    juce::MemoryBlock junk ("not a state at all", 18);
    const auto junkBlock = hostStateWithComponent (junk);
    instance->setStateInformation (junkBlock.getData(), (int) junkBlock.getSize());

    for (const auto& s : shapedSettings)
        EXPECT_NEAR (parameter (*instance, s.index)->getValue(), normalised (s), 1e-6f) << expectedParameters[s.index].id;
}

TEST_F (Vst3Host, RendersLikeTheProcessorItself)
{
    ASSERT_EQ (foundTypes, 1);
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    apply (*instance, shapedSettings);

    const auto input = makeSignal ((int) sampleRate, sampleRate);
    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_EQ (error, "");
    ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());

    juce::AudioBuffer<float> output (input);
    ProcessorHelpers::renderInBlocks (*instance, output, sampleRate, blockSize);

    EXPECT_LE (maxDifference (output, 0, reference, input.getNumSamples()), 1e-6f);
    EXPECT_GT (maxDifference (output, 0, input, input.getNumSamples()), 0.02f) << "the settings did not shape the sound";
}
// A knob moved while audio plays: the tone's level glides up with no step, and a
// second later the output is that of the new settings rendered from the start.
TEST_F (Vst3Host, ParameterChangedWhileAudioRunsGlidesWithoutAStepAndSettlesOnTheDesign)
{
    ASSERT_EQ (foundTypes, 1);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const Setting peakAt1k { 5, 1000.0f }, plus12 { 3, 12.0f }; // mid-low frequency and gain
    apply (*instance, { peakAt1k });

    constexpr double frequency = 1000.0;
    constexpr float amplitude = 0.25f;
    const auto total = 2 * (int) sampleRate;
    const auto input = makeTone (frequency, amplitude, total, sampleRate);

    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock ({ peakAt1k, plus12 }), error);
    ASSERT_EQ (error, "");
    ASSERT_EQ (reference.getNumSamples(), total);

    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    const auto changeAt = (int) sampleRate / 2;

    for (int start = 0; start < total; start += blockSize)
    {
        if (start <= changeAt && changeAt < start + blockSize)
            parameter (*instance, plus12.index)->setValueNotifyingHost (normalised (plus12));

        const auto n = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        instance->processBlock (block, midi);
    }

    instance->releaseResources();

    // The level glides from 10 % to 90 % of the way over tens of milliseconds,
    // without a dip: a step, per sample or per block, would take a cycle or two.
    constexpr int cycle = (int) (sampleRate / frequency);
    const auto designDb = cycleGainDb (reference, input, total - cycle, cycle);
    EXPECT_NEAR (designDb, plus12.value, 0.5f) << "a peak at the tone's own frequency";

    const auto changeBlockStart = changeAt / blockSize * blockSize;
    const auto glide = measureGlide (output, input, changeBlockStart, cycle, designDb, sampleRate);
    ASSERT_GE (glide.rise10, changeBlockStart) << "the level moved before the change";
    ASSERT_GE (glide.rise90, 0) << "the level never came near the design";
    EXPECT_GT (glide.riseMilliseconds (sampleRate), 10.0) << "the level jumped";
    EXPECT_LT (glide.riseMilliseconds (sampleRate), 100.0) << "the glide is far slower than it should be";
    EXPECT_LT (glide.largestFall, 0.05f) << "the level went down on its way up";

    // A sine of peak A moves at most 2 A sin(w/2) from one sample to the next; the
    // level rises slowly enough to add next to nothing to that.
    const auto peak = output.getMagnitude (0, 0, total);
    EXPECT_GT (peak, 3.5f * amplitude) << "the gain did not reach the tone";
    EXPECT_LT (largestSampleStep (output), 1.02f * largestSineStep (peak, frequency, sampleRate));

    // The last quarter second: within -70 dB of the design rendered from the start.
    const auto worst = maxDifferenceFrom (output, reference, total - (int) sampleRate / 4);

    EXPECT_LT (worst, peak * std::pow (10.0f, -70.0f / 20.0f));
}
// The host's bypass, through the parameter the host finds as the bypass: a switch
// either way fades, so it splatters no more than a smooth parameter change.
class Vst3Bypass : public Vst3Host, public ::testing::WithParamInterface<bool> {};

TEST_P (Vst3Bypass, SwitchingDoesNotClick)
{
    ASSERT_EQ (foundTypes, 1);
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    for (const auto index : { 0, 3, 6, 9 })
        apply (*instance, { { index, 12.0f } });

    instance->setPlayConfigDetails (2, 2, BypassSwitch::sampleRate, BypassSwitch::blockSize);
    instance->prepareToPlay (BypassSwitch::sampleRate, BypassSwitch::blockSize);
    juce::MidiBuffer midi;

    const auto splatter = BypassSwitch::splatter (
        GetParam(),
        [&] (bool on) { bypass->setValueNotifyingHost (on ? 1.0f : 0.0f); },
        [&] (juce::AudioBuffer<float>& block) { instance->processBlock (block, midi); });

    instance->releaseResources();
    std::cout << "VST3 bypass " << (GetParam() ? "on" : "off") << ": splatter " << splatter << " dB" << std::endl;
    EXPECT_LE (splatter, -80.0);
}

INSTANTIATE_TEST_SUITE_P (Switched, Vst3Bypass, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "On" : "Off"; });
} // namespace
