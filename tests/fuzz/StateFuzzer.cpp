// libFuzzer target: arbitrary bytes as a saved state. Whatever the bytes, loading
// must not crash, leak or trip a framework assertion, every parameter must stay
// in its range, noise must come out finite, every band must stay stable (what a
// burst of noise leaves ringing dies away in silence), and the state saved
// afterwards must load back to the same values.
//
// One processor per device rate is reused across inputs; before each input it
// takes the default state and is prepared again, so every input starts from the
// same place and a finding reproduces from its bytes alone.

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace
{
// Framework assertions are logged in this build; here each one is a finding.
struct AbortOnAssertion : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (message.contains ("JUCE Assertion failure"))
            std::abort();
    }
};

[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "State fuzzer: %s (%s)\n", what, detail.toRawUTF8());
    std::abort();
}

void check (bool condition, const char* what, const juce::String& detail = {})
{
    if (! condition)
        fail (what, detail);
}

constexpr std::array<double, 6> rates { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int blockSize = 256;

using Values = std::array<float, ParameterIds::parameterTable.size()>;

Values checkParametersInRange (VelmoraEqAudioProcessor& processor)
{
    Values values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& row = ParameterIds::parameterTable[i];
        const auto value = processor.valueTreeState.getRawParameterValue (row.id)->load();
        check (std::isfinite (value) && value >= row.minimum && value <= row.maximum, "parameter out of range",
               juce::String (row.id) + " = " + juce::String (value));

        const auto normalised = processor.valueTreeState.getParameter (row.id)->getValue();
        check (normalised >= 0.0f && normalised <= 1.0f, "normalised value out of range", row.id);
        values[i] = value;
    }

    return values;
}

void checkFinite (const juce::AudioBuffer<float>& buffer, const char* what)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            check (std::isfinite (buffer.getSample (ch, i)), what);
}

void processNoise (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::Random random (1234);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        processor.processBlock (buffer, midi);
        checkFinite (buffer, "output not finite");
    }
}

// After the noise, silence: a stable band rings down, an unstable one never does.
// The slowest ring-down of any setting (a 20 Hz low shelf at +12 dB) falls by
// e in about 67 ms, from the noise's level to the threshold in under 0.8 s, at
// any rate; two seconds leaves room for a design that rings longer but still dies.
void checkRingsDown (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer, double rate)
{
    constexpr float threshold = 1.0e-4f;
    const auto maximumBlocks = (int) (2.0 * rate / blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (int block = 0; block < maximumBlocks; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        checkFinite (buffer, "output not finite in silence");
        peak = buffer.getMagnitude (0, blockSize);

        if (peak < threshold)
            return;
    }

    fail ("a band does not ring down", "peak " + juce::String (peak) + " after two seconds of silence at "
                                           + juce::String (rate) + " Hz");
}

// Remembers what has been seen, emptied now and then to bound memory in long runs.
template <typename Key>
class SeenBefore
{
public:
    bool add (const Key& key)
    {
        if (seen.size() >= (1u << 16))
            seen.clear();

        return seen.insert (key).second;
    }

private:
    std::set<Key> seen;
};

// How a band rings depends only on the rate and the values loaded (every input
// starts from the same state), so each combination is rung down once.
bool isNewCombination (size_t rateIndex, const Values& values)
{
    static SeenBefore<std::pair<size_t, Values>> combinations;
    return combinations.add ({ rateIndex, values });
}

// Checking and reloading a saved state depend only on its bytes (the reloader, too,
// starts from the defaults), so each is done once; most inputs save one seen before.
bool isNewSavedState (const juce::MemoryBlock& saved)
{
    static SeenBefore<std::string> states;
    return states.add ({ static_cast<const char*> (saved.getData()), saved.getSize() });
}

struct Rig
{
    Rig()
    {
        for (auto& processor : processors)
            processor = std::make_unique<VelmoraEqAudioProcessor>();

        defaultState = processors.front()->valueTreeState.copyState();
        processors.front()->getStateInformation (defaultSaved);
    }

    // Back to the state of a new processor: a copy, so that no input's edits reach it.
    // A processor that saves the default block already holds the defaults (a saved
    // state is the whole tree, every parameter named), and is left as it is.
    void restoreDefaults (VelmoraEqAudioProcessor& processor, const juce::MemoryBlock& lastSaved) const
    {
        if (lastSaved != defaultSaved)
            processor.valueTreeState.replaceState (defaultState.createCopy());
    }

    std::array<std::unique_ptr<VelmoraEqAudioProcessor>, rates.size()> processors; // one per rate
    std::array<juce::MemoryBlock, rates.size()> lastSaved;                       // by each of them
    VelmoraEqAudioProcessor reloader;
    juce::MemoryBlock reloaderLastLoaded;
    juce::ValueTree defaultState;
    juce::MemoryBlock defaultSaved;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
AbortOnAssertion abortOnAssertion;
Rig* rig = nullptr;

void shutDownJuce()
{
    delete rig;
    rig = nullptr;
    delete juceRuntime;
    juceRuntime = nullptr;
    juce::Logger::setCurrentLogger (nullptr);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::Logger::setCurrentLogger (&abortOnAssertion);

    // The first processor starts the framework's timer thread, and with it the leak
    // counters that check at exit; the framework must shut down before they do.
    rig = new Rig();
    std::atexit (shutDownJuce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    // The device rate follows from the input, so that a finding reproduces from its bytes alone.
    const auto rateIndex = size % rates.size();
    const auto rate = rates[rateIndex];
    auto& processor = *rig->processors[rateIndex];

    rig->restoreDefaults (processor, rig->lastSaved[rateIndex]);
    processor.prepareToPlay (rate, blockSize);
    processor.setStateInformation (data, (int) size);

    const auto values = checkParametersInRange (processor);
    processNoise (processor, rig->buffer);

    if (isNewCombination (rateIndex, values))
        checkRingsDown (processor, rig->buffer, rate);

    // Whatever was taken saves and loads back to the same values.
    auto& saved = rig->lastSaved[rateIndex];
    processor.getStateInformation (saved);

    if (! isNewSavedState (saved))
        return 0;

    check (StateBlock::hasValidText (saved.getData(), (int) saved.getSize()), "saved state fails the loader's own check");

    rig->restoreDefaults (rig->reloader, rig->reloaderLastLoaded);
    rig->reloader.setStateInformation (saved.getData(), (int) saved.getSize());
    rig->reloaderLastLoaded = saved;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* id = ParameterIds::parameterTable[i].id;
        const auto reloaded = rig->reloader.valueTreeState.getRawParameterValue (id)->load();
        check (values[i] == reloaded, "saved state reloads differently",
               juce::String (id) + ": " + juce::String (values[i]) + " vs " + juce::String (reloaded));
    }

    return 0;
}
