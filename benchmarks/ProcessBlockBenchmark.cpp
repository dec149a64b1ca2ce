// The audio path's cost per frame: processBlock on 512-frame stereo blocks at 48 kHz.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Which bands are designed (non-flat) and on which channel: 0 mid, 1 side, -1 left flat.
struct BandSetup
{
    const char* name;
    int channel[4];
};

const BandSetup setups[] = {
    { "flat (filters inactive)", { -1, -1, -1, -1 } },
    { "four bands on mid", { 0, 0, 0, 0 } },
    { "two on mid, two on side", { 0, 1, 0, 1 } },
};

void setParameter (VelmoraEqAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void processBlockPerFrame (benchmark::State& state)
{
    const auto& setup = setups[state.range (0)];
    state.SetLabel (setup.name);

    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    for (int band = 0; band < 4; ++band)
    {
        if (setup.channel[band] < 0)
            continue;

        const auto& ids = ParameterIds::bandParameterIds[(size_t) band];
        setParameter (processor, ids.gain, band % 2 == 0 ? 6.0f : -6.0f);
        setParameter (processor, ids.ms, (float) setup.channel[band]);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (42);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // CPU time per frame, printed with its unit (e.g. "15.0ns").
    state.counters["time_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (processBlockPerFrame)->DenseRange (0, (int) std::size (setups) - 1);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
