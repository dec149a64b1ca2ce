#include "PluginProcessor.h"

#include "GUIEditor.h"
#include "MidSide.h"
#include "ParameterIds.h"
#include "StateBlock.h"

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
        layout.add (std::make_unique<juce::AudioParameterFloat> (row.id, row.name,
                                                                 juce::NormalisableRange<float> (row.minimum, row.maximum),
                                                                 row.defaultValue, attributes));
    return layout;
}
} // namespace

// The stereo pair is on from the start. The framework's default declares both buses
// off by default, and its LV2 data then calls every audio port optional: a host may
// leave one unconnected, which its wrapper does not survive.
VelmoraEqAudioProcessor::VelmoraEqAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "eqvts", createParameterLayout())
{
    const std::array<int, numBands> defaultFrequencies { 110, 1600, 6500, 15000 };

    for (size_t i = 0; i < numBands; ++i)
        bands[i].settings->freq = defaultFrequencies[i];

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

bool VelmoraEqAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VelmoraEqAudioProcessor::createEditor()
{
    return new GUIEditor (*this, valueTreeState);
}

int VelmoraEqAudioProcessor::getNumPrograms() { return 1; }
int VelmoraEqAudioProcessor::getCurrentProgram() { return 0; }
void VelmoraEqAudioProcessor::setCurrentProgram (int) {}
const juce::String VelmoraEqAudioProcessor::getProgramName (int) { return {}; }
void VelmoraEqAudioProcessor::changeProgramName (int, const juce::String&) {}

void VelmoraEqAudioProcessor::releaseResources() {}

void VelmoraEqAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto& band : bands)
        band.filter->prepare (sampleRate);

    inputFollower.prepare (sampleRate, samplesPerBlock);
    outputFollower.prepare (sampleRate, samplesPerBlock);
}

void VelmoraEqAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    inputLevel.store (inputFollower.process (buffer), std::memory_order_relaxed);

    // Mid/side needs a stereo pair; anything narrower is only measured.
    if (buffer.getNumChannels() >= 2)
    {
        transformMidSide (buffer);

        for (auto& band : bands)
            band.filter->filter.processSamples (buffer.getWritePointer (band.settings->ms.load (std::memory_order_relaxed)),
                                                numSamples);

        transformMidSide (buffer);
    }

    outputLevel.store (outputFollower.process (buffer), std::memory_order_relaxed);
}

void VelmoraEqAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Every ID is compared; they differ even ignoring case, so at most one matches.
    for (size_t i = 0; i < numBands; ++i)
    {
        const auto& ids = ParameterIds::bandParameterIds[i];
        auto& settings = *bands[i].settings;
        const auto bandNumber = (int) i + 1;

        if (parameterID.equalsIgnoreCase (ids.ms))
        {
            // Truncation: only 1 selects side. Limited to the two channels that exist.
            settings.ms.store (juce::jlimit (0, 1, (int) newValue), std::memory_order_relaxed);
            changedBand = bandNumber;
        }

        if (parameterID.equalsIgnoreCase (ids.gain))
        {
            settings.gain = newValue;
            changedBand = bandNumber;
        }

        if (parameterID.equalsIgnoreCase (ids.freq))
        {
            settings.freq = (int) newValue;
            changedBand = bandNumber;
        }
    }

    if (changedBand < 1 || changedBand > numBands)
        return;

    const auto position = changedBand - 1;
    const auto& band = bands[(size_t) position];
    band.filter->design (juce::Decibels::decibelsToGain (band.settings->gain), band.settings->freq, position);
    changedBand = 0;
}

void VelmoraEqAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmoraEqAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateBlock::hasValidText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
        return;

    StateBlock::removeTextElements (*xml);
    auto loaded = juce::ValueTree::fromXml (*xml);
    StateBlock::limitValuesToRanges (loaded, valueTreeState);
    StateBlock::addMissingParameters (loaded, valueTreeState);
    valueTreeState.replaceState (loaded);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraEqAudioProcessor();
}
