// The audio path's cost per frame: processBlock on 512-frame stereo blocks at 48 kHz,
// against the same four bands run plainly through the framework's IIR filters; a
// band in the precise form; four resting bands with none to all of them in double,
// all on mid or on mid and side in turn,
// at 48 and 192 kHz (compare the rows of one run: the ratios hold on a busy machine);
// gliding bands in the small blocks of a host that splits
// its blocks at automation points.
//
// Every iteration filters a fresh copy of the input (the copy is timed too; the
// "copy only" row measures it, to subtract), and the last output is checked to be finite.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>
#include <juce_events/juce_events.h>

#include "BandEngine.h"
#include "FloatDesignCheck.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RestingChain.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numInputBlocks = 16;

// Which bands are designed (non-flat) and on which channel: 0 mid, 1 side, -1 left flat.
struct BandSetup
{
    const char* name;
    int channel[4];
    bool gliding = false;
};

const BandSetup setups[] = {
    { "flat (bands inactive)", { -1, -1, -1, -1 } },
    { "four bands on mid", { 0, 0, 0, 0 } },
    { "two on mid, two on side", { 0, 1, 0, 1 } },
    { "four on mid, gliding without pause", { 0, 0, 0, 0 }, true },
};

float gainOf (int band) { return band % 2 == 0 ? 6.0f : -6.0f; }

juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, blockSize * numInputBlocks);
    juce::Random random (42);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    return input;
}

void copyBlock (const juce::AudioBuffer<float>& input, int64_t iteration, juce::AudioBuffer<float>& buffer)
{
    const auto start = (int) (iteration % numInputBlocks) * blockSize;
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, input, ch, start, blockSize);
}

void reportPerFrame (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    // CPU time per frame, printed with its unit (e.g. "15.0ns").
    state.counters["time_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Process>
void run (benchmark::State& state, Process&& process)
{
    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    int64_t iteration = 0;

    for (auto _ : state)
    {
        copyBlock (input, iteration, buffer);
        process (buffer, iteration++);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // A NaN or infinity in a filter's history would stay there: the last block shows it.
    if (! SignalHelpers::isFinite (buffer))
        state.SkipWithError ("output not finite");

    reportPerFrame (state);
}

void setUp (VelmoraEqAudioProcessor& processor, const BandSetup& setup)
{
    for (int band = 0; band < 4; ++band)
    {
        if (setup.channel[band] < 0)
            continue;

        const auto& ids = ParameterIds::bandParameterIds[(size_t) band];
        SignalHelpers::setParameter (processor, ids.gain, gainOf (band));
        SignalHelpers::setParameter (processor, ids.ms, (float) setup.channel[band]);
    }
}

// New targets for every band, far enough from the last ones that no glide ever settles.
void moveTargets (VelmoraEqAudioProcessor& processor, int64_t iteration)
{
    const auto up = iteration % 2 == 0;
    for (int band = 0; band < 4; ++band)
    {
        const auto& ids = ParameterIds::bandParameterIds[(size_t) band];
        const auto& row = ParameterIds::parameterTable[(size_t) band * 3 + 2];
        SignalHelpers::setParameter (processor, ids.gain, up ? gainOf (band) : -gainOf (band));
        SignalHelpers::setParameter (processor, ids.freq, up ? row.minimum : row.maximum);
    }
}

void processBlockPerFrame (benchmark::State& state)
{
    const auto& setup = setups[state.range (0)];
    state.SetLabel (setup.name);

    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    setUp (processor, setup);

    juce::MidiBuffer midi;

    run (state, [&] (juce::AudioBuffer<float>& buffer, int64_t iteration)
    {
        if (setup.gliding)
        {
            moveTargets (processor, iteration);
        }

        processor.processBlock (buffer, midi);
    });
}

// One band at rest in the precise form: a low shelf at 20 Hz, whose float design
// misses its response at 48 kHz, against the same band at 200 Hz, which keeps float.
void preciseBandPerFrame (benchmark::State& state)
{
    const auto frequency = (float) state.range (0);
    state.SetLabel (frequency < 100.0f ? "one low shelf at 20 Hz (precise), mid" : "one low shelf at 200 Hz (float), mid");

    VelmoraEqAudioProcessor processor;
    SignalHelpers::setParameter (processor, ParameterIds::lowGain, 6.0f);
    SignalHelpers::setParameter (processor, ParameterIds::lowFreq, frequency);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    run (state, [&] (juce::AudioBuffer<float>& buffer, int64_t) { processor.processBlock (buffer, midi); });
}

// Four bands gliding without pause, the host's blocks cut to `range (0)` frames. The
// targets move every 512 frames of audio whatever the block size, as automation
// would, so each row does the same work but for the cost of the blocks themselves.
void glidingInBlocksPerFrame (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    state.SetLabel ("four on mid, gliding, blocks of " + std::to_string (frames));

    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (sampleRate, frames);
    setUp (processor, setups[1]);

    juce::MidiBuffer midi;

    run (state, [&] (juce::AudioBuffer<float>& buffer, int64_t iteration)
    {
        moveTargets (processor, iteration);

        for (int start = 0; start < blockSize; start += frames)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (frames, blockSize - start));
            processor.processBlock (block, midi);
        }
    });
}

// A setting of the band at `position` from its parameter's range that comes to rest
// in double (or in float) at `rate`, the `skip`-th such from the bottom of the range.
std::optional<std::pair<float, int>> restingSetting (int position, double rate, bool precise, int skip)
{
    const auto& range = ParameterIds::parameterTable[(size_t) position * 3 + 2];

    for (auto frequency = (int) range.minimum; frequency <= (int) range.maximum; ++frequency)
        for (auto gain : { -12.0f, 12.0f, 6.0f })
        {
            BandEngine band (position, frequency);
            band.prepare (rate);
            band.setTarget (gain, frequency, 0, true);
            if (band.isPrecise() == precise && skip-- == 0)
                return std::make_pair (gain, frequency);
        }

    return std::nullopt;
}

// Which of the four bands, in chain order, are on side.
struct ChannelLayout
{
    const char* name;
    std::array<bool, 4> onSide;
};

constexpr ChannelLayout channelLayouts[] = {
    { "four bands on mid", { false, false, false, false } },
    { "bands on mid and side in turn", { false, true, false, true } },
    { "three bands on mid and the last on side", { false, false, false, true } },
    { "the first band on mid and three on side", { false, true, true, true } },
    { "two bands on mid and two on side", { false, false, true, true } },
};

// Four bands at rest through the fast path, `range (1)` of them in double, at
// `range (0)` Hz, laid on the channels as `channelLayouts[range (2)]`. Only the low
// shelf (and from 192 kHz the low peak) ever rests in double, so the bands in double
// are low shelves of their own frequencies; the others are the bands above them,
// each at a setting that keeps float.
void restingPrecisionsPerFrame (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto numPrecise = (int) state.range (1);
    const auto& layout = channelLayouts[state.range (2)];
    state.SetLabel (std::to_string ((int) rate / 1000) + " kHz, " + layout.name + ", " + std::to_string (numPrecise) + " in double");

    std::vector<BandEngine> bands;
    for (int b = 0; b < 4; ++b)
    {
        const auto precise = b < numPrecise;
        const auto position = precise ? 0 : b;
        const auto setting = restingSetting (position, rate, precise, precise ? 20 * b : 0);
        if (! setting)
        {
            state.SkipWithError ("no setting rests in the wanted precision");
            return;
        }
        bands.emplace_back (position, setting->second);
        bands.back().prepare (rate);
        bands.back().setTarget (setting->first, setting->second, layout.onSide[(size_t) b] ? 1 : 0, true);
    }

    BandEngine* order[] = { &bands[0], &bands[1], &bands[2], &bands[3] };

    run (state, [&] (juce::AudioBuffer<float>& buffer, int64_t)
    {
        RestingChain::process (order, 4, buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        for (auto& band : bands)
            band.endBlock();
    });
}

void referenceChainPerFrame (benchmark::State& state)
{
    state.SetLabel ("reference chain (framework IIR filters), four bands on mid");
    ReferenceChain chain;
    for (int band = 0; band < 4; ++band)
        chain.setGain (band, gainOf (band));
    chain.prepare (sampleRate);

    run (state, [&] (juce::AudioBuffer<float>& buffer, int64_t) { chain.process (buffer); });
}

// The check that chooses a band's form, made once each time a band comes to rest.
void floatDesignCheck (benchmark::State& state)
{
    state.SetLabel ("choosing float or double: a low shelf at 200 Hz, 48 kHz (float holds, every point checked)");
    FloatDesignCheck check;
    check.prepare (sampleRate);
    const auto exact = BandFilter::designExact (0, sampleRate, 200.0, 2.0f);
    const auto rounded = BandFilter::rounded (exact);

    for (auto _ : state)
        benchmark::DoNotOptimize (check.holds (rounded, exact));
}

void copyOnlyPerFrame (benchmark::State& state)
{
    state.SetLabel ("copy of the input only (included in every other row)");
    run (state, [] (juce::AudioBuffer<float>&, int64_t) {});
}

BENCHMARK (referenceChainPerFrame);
BENCHMARK (processBlockPerFrame)->DenseRange (0, (int) std::size (setups) - 1);
BENCHMARK (preciseBandPerFrame)->Arg (20)->Arg (200);
BENCHMARK (restingPrecisionsPerFrame)->ArgsProduct ({ { 48000, 192000 }, { 0, 1, 2, 4 }, { 0, 1, 2, 3, 4 } });
BENCHMARK (glidingInBlocksPerFrame)->Arg (512)->Arg (64)->Arg (8)->Arg (1);
BENCHMARK (floatDesignCheck);
BENCHMARK (copyOnlyPerFrame);

// `--simd-target=AVX2` (or SSE4, AVX3, ...: Highway's names) runs the vector code
// compiled for that target instead of the best this CPU has, so that one machine can
// measure what CPUs without its widest vectors get.
bool chooseSimdTarget (int& argc, char** argv)
{
    const std::string option = "--simd-target=";
    std::string wanted;

    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind (option, 0) == 0)
        {
            wanted = argv[i] + option.size();
            std::copy (argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }

    const auto targets = hwy::SupportedAndGeneratedTargets();
    auto chosen = targets.front();

    if (! wanted.empty())
    {
        const auto found = std::find_if (targets.begin(), targets.end(), [&] (auto t) { return wanted == hwy::TargetName (t); });
        if (found == targets.end())
        {
            std::cerr << "--simd-target: " << wanted << " is not compiled in or not supported by this CPU; these are:";
            for (auto t : targets)
                std::cerr << ' ' << hwy::TargetName (t);
            std::cerr << '\n';
            return false;
        }
        chosen = *found;
        hwy::SetSupportedTargetsForTest (chosen);
    }

    benchmark::AddCustomContext ("simd_target", hwy::TargetName (chosen));
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (! chooseSimdTarget (argc, argv))
        return 2;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
