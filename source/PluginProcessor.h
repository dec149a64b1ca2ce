#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

#include "BypassFade.h"
#include "Equaliser.h"
#include "LevelFollower.h"
#include "ParameterValues.h"

class VelmoraEqAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener
{
public:
    using EditorMaker = juce::AudioProcessorEditor* (*) (VelmoraEqAudioProcessor&);

    // The editor comes from `makeEditor`: the application and the plug-ins get theirs
    // from createPluginFilter (PluginEntry.cpp). Without one the processor has no
    // editor, and whatever makes it so (the command-line renderer) links no
    // user-interface code.
    explicit VelmoraEqAudioProcessor (EditorMaker makeEditor = nullptr);
    ~VelmoraEqAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    // The host's bypass: a wrapper only sets this parameter, and the processor fades
    // to the dry signal and back by itself. It is no part of the saved state.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // The same as processBlock: the bypass parameter decides, so that a wrapper that
    // calls this instead still gets the fade.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Peak levels after the latest block, read by the meters on the message thread.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };

    juce::AudioProcessorValueTreeState valueTreeState;

    static constexpr int numBands = Equaliser::numBands;

private:
    RestingChain::Peaks processPair (juce::AudioBuffer<float>& buffer) noexcept;

    // Outside the value-tree state, so the state stays what the application saves.
    const std::unique_ptr<juce::AudioParameterBool> bypass;

    const EditorMaker makeEditor;
    BypassFade bypassFade;
    static constexpr int dryChunk = 1024;
    std::array<std::array<float, dryChunk>, 2> dry {};

    ParameterValues parameterValues { valueTreeState };
    Equaliser equaliser { parameterValues };
    LevelFollower inputFollower, outputFollower;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEqAudioProcessor)
};
