#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "Equaliser.h"
#include "LevelFollower.h"
#include "ParameterValues.h"

class VelmoraEqAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener
{
public:
    VelmoraEqAudioProcessor();
    ~VelmoraEqAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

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
    ParameterValues parameterValues { valueTreeState };
    Equaliser equaliser { parameterValues };
    LevelFollower inputFollower, outputFollower;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEqAudioProcessor)
};
