#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

#include "PluginProcessor.h"
#include "StereoSignal.h"

// A VelmoraEqAudioProcessor in the test process: it writes the state blocks that the
// tests hand to the application and renders signals the way the application should.
class ReferenceProcessor
{
public:
    struct ParameterValue
    {
        const char* id;
        float value; // plain value: dB, Hz, or 0 = mid / 1 = side
    };

    explicit ReferenceProcessor (const std::vector<ParameterValue>& values = {});
    ~ReferenceProcessor();

    // getStateInformation's block in the settings file's text form.
    juce::String stateAsBase64() const;

    // The signal rendered block by block after prepareToPlay (sampleRate, blockSize).
    StereoSignal render (const StereoSignal& input, double sampleRate, int blockSize);

    VelmoraEqAudioProcessor& get() noexcept { return *processor; }

private:
    std::unique_ptr<VelmoraEqAudioProcessor> processor;
};

// A state block as the settings file holds it, taken apart: the framework's binary
// envelope and the XML inside it.
struct DecodedState
{
    bool decoded = false;           // MemoryBlock::fromBase64Encoding succeeded
    juce::MemoryBlock block;
    juce::String magic;             // the envelope's first four bytes as text
    std::unique_ptr<juce::XmlElement> xml;
};

DecodedState decodeState (const juce::String& base64Block);
