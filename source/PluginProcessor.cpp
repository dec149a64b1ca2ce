#include "PluginProcessor.h"

#include "FiniteParameter.h"
#include "ParameterIds.h"
#include "StateBlock.h"
#include "UsableSampleRates.h"

#include <limits>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Continuous linear ranges (the framework's five-argument form would add a 0.01 step),
    // shown with two decimals: the framework shows seven for a range without a step.
    const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
        [] (float value, int maximumLength)
        {
            const auto text = juce::String (value, 2);
            return maximumLength > 0 ? text.substring (0, maximumLength) : text;
        });

    for (const auto& row : ParameterIds::parameterTable)
        layout.add (std::make_unique<FiniteParameter> (row.id, row.name,
                                                                 juce::NormalisableRange<float> (row.minimum, row.maximum),
                                                                 row.defaultValue, attributes));
    return layout;
}

// Chosen so that its VST3 id, the hash of the name, is 'byps': the id the framework's
// wrapper gave the bypass it added itself, which hosts' projects and automation keep.
constexpr const char* bypassId = "bypassbczkzxmh";
} // namespace

// The stereo pair is on from the start. The framework's default declares both buses
// off by default, and its LV2 data then calls every audio port optional: a host may
// leave one unconnected, which its wrapper does not survive.
VelmoraEqAudioProcessor::VelmoraEqAudioProcessor (EditorMaker editorMaker)
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "eqvts", createParameterLayout()),
      bypass (std::make_unique<juce::AudioParameterBool> (bypassId, "Bypass", false)),
      makeEditor (editorMaker)
{
    // Each band listens to its gain, then its frequency, then its mid/side choice.
    for (const auto& ids : ParameterIds::bandParameterIds)
        for (const auto* id : { ids.gain, ids.freq, ids.ms })
            valueTreeState.addParameterListener (id, this);
}

VelmoraEqAudioProcessor::~VelmoraEqAudioProcessor() = default;

const juce::String VelmoraEqAudioProcessor::getName() const { return "VelmoraEQ"; }

double VelmoraEqAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelmoraEqAudioProcessor::acceptsMidi() const { return false; }
bool VelmoraEqAudioProcessor::producesMidi() const { return false; }
bool VelmoraEqAudioProcessor::isMidiEffect() const { return false; }

bool VelmoraEqAudioProcessor::hasEditor() const { return makeEditor != nullptr; }

juce::AudioProcessorEditor* VelmoraEqAudioProcessor::createEditor()
{
    return makeEditor != nullptr ? makeEditor (*this) : nullptr;
}

int VelmoraEqAudioProcessor::getNumPrograms() { return 1; }
int VelmoraEqAudioProcessor::getCurrentProgram() { return 0; }
void VelmoraEqAudioProcessor::setCurrentProgram (int) {}
const juce::String VelmoraEqAudioProcessor::getProgramName (int) { return {}; }
void VelmoraEqAudioProcessor::changeProgramName (int, const juce::String&) {}

void VelmoraEqAudioProcessor::releaseResources() {}

void VelmoraEqAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // At a rate no device runs at, the bands cannot be designed: audio passes
    // unchanged until a usable one comes, and the meters fall as before.
    prepared = UsableSampleRates::contains (sampleRate);

    if (! prepared)
        return;

    equaliser.prepare (sampleRate);
    bypassFade.prepare (sampleRate);
    inputFollower.prepare (sampleRate);
    outputFollower.prepare (sampleRate);
}

juce::AudioProcessorParameter* VelmoraEqAudioProcessor::getBypassParameter() const { return bypass.get(); }

void VelmoraEqAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi);
}

void VelmoraEqAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    bypassFade.setBypassed (bypass->get());

    // Mid/side needs a stereo pair; anything narrower is only measured. A buffer
    // marked clear measures zero going in, as the framework's magnitude says.
    if (prepared && numChannels >= 2 && ! buffer.hasBeenCleared())
    {
        // The equaliser measures the pair in its own pass; further channels are only measured.
        const auto peaks = processPair (buffer);
        const auto others = LevelFollower::peakOf (buffer, 2);
        const auto withOthers = [others] (float peak) { return std::isnan (others) ? others : std::max (peak, others); };

        inputLevel.store (inputFollower.follow (withOthers (peaks.input), numSamples), std::memory_order_relaxed);
        outputLevel.store (outputFollower.follow (withOthers (peaks.output), numSamples), std::memory_order_relaxed);
        return;
    }

    inputLevel.store (inputFollower.process (buffer), std::memory_order_relaxed);

    if (prepared && numChannels >= 2)
        processPair (buffer);

    outputLevel.store (outputFollower.process (buffer), std::memory_order_relaxed);
}

RestingChain::Peaks VelmoraEqAudioProcessor::processPair (juce::AudioBuffer<float>& buffer) noexcept
{
    auto* const left = buffer.getWritePointer (0);
    auto* const right = buffer.getWritePointer (1);
    const auto numSamples = buffer.getNumSamples();

    if (! bypassFade.needsDry())
        return equaliser.process (left, right, numSamples);

    // Bypassed or fading: the filters still run, on the pair in place, and the dry
    // pair waits in a copy, a chunk at a time.
    RestingChain::Peaks peaks { 0.0f, 0.0f };
    const auto larger = [] (float a, float b) { return std::isnan (a) || std::isnan (b) ? std::numeric_limits<float>::quiet_NaN() : std::max (a, b); };

    for (int start = 0; start < numSamples; start += dryChunk)
    {
        const auto count = std::min (dryChunk, numSamples - start);
        float* const pair[] = { left + start, right + start };
        const float* const dryPair[] = { dry[0].data(), dry[1].data() };
        std::copy (pair[0], pair[0] + count, dry[0].data());
        std::copy (pair[1], pair[1] + count, dry[1].data());

        peaks.input = larger (peaks.input, equaliser.process (pair[0], pair[1], count).input);
        bypassFade.mix (dryPair, pair, 2, count);
    }

    peaks.output = LevelFollower::peakOf (buffer.getArrayOfReadPointers(), 2, numSamples);
    return peaks;
}

void VelmoraEqAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Any thread may call this, several at once: it only marks the band. The audio
    // thread then reads the band's parameters themselves, so that it ends on the
    // values they store even when two writers' calls arrive out of order.
    for (int band = 0; band < numBands; ++band)
    {
        const auto& ids = ParameterIds::bandParameterIds[(size_t) band];

        if (parameterID.equalsIgnoreCase (ids.ms) || parameterID.equalsIgnoreCase (ids.gain)
            || parameterID.equalsIgnoreCase (ids.freq))
            equaliser.markChanged (band);
    }
}

void VelmoraEqAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmoraEqAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The framework's pool of names is one sorted array: each new name moves all
    // that sort after it. The names of the state in force leave it before the new
    // state's enter, so that one load after another costs no more than each alone.
    const auto releaseNamesInForce = [this]
    {
        juce::ValueTree bare (valueTreeState.state.getType());
        StateBlock::addMissingParameters (bare, valueTreeState);
        valueTreeState.replaceState (bare);
        juce::StringPool::getGlobalPool().garbageCollect();
    };

    const auto parsed = StateBlock::read (data, sizeInBytes, valueTreeState.state.getType().toString(), releaseNamesInForce);

    if (parsed.xml == nullptr)
        return;

    StateBlock::removeTextElements (*parsed.xml);
    auto loaded = juce::ValueTree::fromXml (*parsed.xml);
    StateBlock::limitValuesToRanges (loaded, valueTreeState);
    StateBlock::addMissingParameters (loaded, valueTreeState);
    valueTreeState.replaceState (loaded);
}
