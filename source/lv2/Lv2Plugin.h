#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Lv2PortLayout.h"

// One instance of the LV2 plug-in: the processor behind control ports.
//
// The framework's LV2 wrapper (7.0.5) is not used: it offers the parameters only as
// patch properties, which hosts that drive control ports (Audacity, lv2apply,
// ecasound) cannot set, and it refuses a block-size option whose atom is not 4 bytes
// long (Audacity sends 8).
class Lv2Plugin
{
public:
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_Feature* const* features);

    // The data of the host's feature `uri`, or null where the host did not offer it.
    static const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept;

    // `map` may be null: then nothing is saved or restored.
    Lv2Plugin (double sampleRate, const LV2_URID_Map* map, int maximumBlock);
    ~Lv2Plugin();

    void connectPort (std::uint32_t port, void* data) noexcept;
    void activate();
    void deactivate();

    // The audio thread: no lock, no allocation, no wait.
    void run (std::uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // Tells the parameters' listeners (the value tree state, an open editor) about
    // the values that run() took from the ports. Any thread but the audio thread.
    void publishPortChanges();

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    const Lv2PortLayout& getLayout() const noexcept { return layout; }
    int getPreparedBlockLength() const noexcept { return preparedBlock; }

private:
    void takePortValues() noexcept;
    void takePendingPortValues() noexcept;
    void applyPortValue (size_t index, float value) noexcept;
    void processChunk (int start, int numSamples) noexcept;

    std::unique_ptr<juce::AudioProcessor> processor;
    Lv2PortLayout layout;
    const double sampleRate;
    const int preparedBlock;
    const LV2_URID stateKey, stringType, chunkType;
    juce::AudioProcessorValueTreeState::Listener* const processorAsListener;

    std::vector<const float*> parameterPorts;
    // Written by run(), read by save(), which may run beside it.
    std::unique_ptr<std::atomic<float>[]> lastPortValues;
    std::unique_ptr<std::atomic<bool>[]> unpublished;
    std::vector<juce::String> parameterIds;
    const float* inputs[2] {};
    float* outputs[2] {};
    const float* enabledPort = nullptr;
    float lastEnabled = 1.0f;

    // Set by restore(): the next run() takes the ports' values as already seen, so
    // that the restored state is not overwritten by ports the host has not yet updated.
    std::atomic<bool> portsFollowState { false };

    juce::AudioBuffer<float> chunk;
    juce::MidiBuffer noMidi;
};
