/*
 * Drives one real processor without any audio device, as the yardstick for the application. The
 * constructor lays the given values over the processor's defaults, and both the state text and the
 * rendered signal come from that same instance. decodeState goes the other way and opens a stored
 * state, so that two of them can be compared parameter by parameter.
 */
#include "ReferenceProcessor.h"

#include "ProcessorHelpers.h"
#include "SignalHelpers.h"

ReferenceProcessor::ReferenceProcessor (const std::vector<ParameterValue>& values)
    : processor (std::make_unique<VelmoraEqAudioProcessor>())
{
    for (const auto& v : values)
        SignalHelpers::setParameter (*processor, v.id, v.value);
}

ReferenceProcessor::~ReferenceProcessor() = default;

juce::String ReferenceProcessor::stateAsBase64() const
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block.toBase64Encoding();
}

StereoSignal ReferenceProcessor::render (const StereoSignal& input, double sampleRate, int blockSize)
{
    const auto frames = (int) input.size();
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.copyFrom (0, 0, input.left.data(), frames);
    buffer.copyFrom (1, 0, input.right.data(), frames);

    // The buffer is rendered in place, which is why the input was copied into it first.
    ProcessorHelpers::renderInBlocks (*processor, buffer, sampleRate, blockSize);

    StereoSignal output (input.size());
    std::copy_n (buffer.getReadPointer (0), frames, output.left.begin());
    std::copy_n (buffer.getReadPointer (1), frames, output.right.begin());
    return output;
}

DecodedState decodeState (const juce::String& base64Block)
{
    DecodedState state;
    state.decoded = state.block.fromBase64Encoding (base64Block);

    if (state.block.getSize() >= 4)
        state.magic = juce::String::fromUTF8 (static_cast<const char*> (state.block.getData()), 4);

    // Yields null when the block does not carry the framework's envelope, so callers must check
    // xml before using it.
    state.xml = juce::AudioProcessor::getXmlFromBinary (state.block.getData(), (int) state.block.getSize());
    return state;
}
