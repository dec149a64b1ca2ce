#include "ReferenceProcessor.h"

#include <stdexcept>

ReferenceProcessor::ReferenceProcessor (const std::vector<ParameterValue>& values)
    : processor (std::make_unique<VelmoraEqAudioProcessor>())
{
    for (const auto& v : values)
    {
        auto* parameter = processor->valueTreeState.getParameter (v.id);

        if (parameter == nullptr)
            throw std::invalid_argument (std::string ("no parameter ") + v.id);

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v.value));
    }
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
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    StereoSignal output = input;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int count = (int) std::min ((size_t) blockSize, input.size() - start);
        buffer.setSize (2, count, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, count);
        buffer.copyFrom (1, 0, input.right.data() + start, count);

        processor->processBlock (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), count, output.left.begin() + (std::ptrdiff_t) start);
        std::copy_n (buffer.getReadPointer (1), count, output.right.begin() + (std::ptrdiff_t) start);
    }

    processor->releaseResources();
    return output;
}

DecodedState decodeState (const juce::String& base64Block)
{
    DecodedState state;
    state.decoded = state.block.fromBase64Encoding (base64Block);

    if (state.block.getSize() >= 4)
        state.magic = juce::String::fromUTF8 (static_cast<const char*> (state.block.getData()), 4);

    state.xml = juce::AudioProcessor::getXmlFromBinary (state.block.getData(), (int) state.block.getSize());
    return state;
}
