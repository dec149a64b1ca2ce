#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "BandFilter.h"
#include "LevelFollower.h"

// One band's settings, mirrored from its three parameters. `ms` is also the
// channel (0 mid, 1 side) that the band's filter runs on; the audio thread reads it.
struct BandSettings
{
    std::atomic<int> ms { 0 };
    float gain = 0.0f; // dB
    int freq = 0;      // whole Hz
};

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

    static constexpr int numBands = 4;

    // Band 0 is low, 3 is high.
    const BandSettings& getBandSettings (int band) const noexcept { return *bands[(size_t) band].settings; }
    const BandFilter& getBandFilter (int band) const noexcept     { return *bands[(size_t) band].filter; }
    int getChangedBand() const noexcept                           { return changedBand; }

private:
    struct Band
    {
        BandFilter* filter;
        BandSettings* settings;
    };

    BandFilter lowBand, midLowBand, midHighBand, highBand;
    LevelFollower inputFollower, outputFollower;
    BandSettings lowSettings, midLowSettings, midHighSettings, highSettings;
    int changedBand = 0; // the band (1 to 4) matched by the parameterChanged call in progress

    // The four bands in order, so that their handling is written once.
    const std::array<Band, numBands> bands { { { &lowBand, &lowSettings },
                                               { &midLowBand, &midLowSettings },
                                               { &midHighBand, &midHighSettings },
                                               { &highBand, &highSettings } } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEqAudioProcessor)
};
