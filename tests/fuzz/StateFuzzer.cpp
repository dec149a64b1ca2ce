// libFuzzer target: arbitrary bytes as a saved state. Whatever the bytes, loading
// must not crash, leak or trip a framework assertion, every parameter must stay
// in its range, every band must stay stable and a block of noise must come out finite.

#include "BandFilter.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <complex>
#include <cstdio>
#include <cstdlib>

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

double largestPoleRadius (const juce::IIRCoefficients& c)
{
    const double a1 = c.coefficients[3], a2 = c.coefficients[4];
    const auto root = std::sqrt (std::complex<double> (a1 * a1 - 4.0 * a2, 0.0));
    return std::max (std::abs ((-a1 + root) / 2.0), std::abs ((-a1 - root) / 2.0));
}

void checkParametersAndBands (VelmoraEqAudioProcessor& processor)
{
    for (const auto& row : ParameterIds::parameterTable)
    {
        const auto value = processor.valueTreeState.getRawParameterValue (row.id)->load();
        check (std::isfinite (value) && value >= row.minimum && value <= row.maximum, "parameter out of range",
               juce::String (row.id) + " = " + juce::String (value));

        const auto normalised = processor.valueTreeState.getParameter (row.id)->getValue();
        check (normalised >= 0.0f && normalised <= 1.0f, "normalised value out of range", row.id);
    }

    for (int band = 0; band < VelmoraEqAudioProcessor::numBands; ++band)
    {
        const auto& settings = processor.getBandSettings (band);
        const auto ms = settings.ms.load();
        check (ms == 0 || ms == 1, "mid/side choice is no channel", juce::String (ms));
        check (std::isfinite (settings.gain.load()), "band gain not finite");

        const auto radius = largestPoleRadius (BandFilter::design (band, 48000.0, settings.freq.load(),
                                                                   juce::Decibels::decibelsToGain (settings.gain.load())));
        check (radius < 1.0, "unstable band", juce::String (band) + ": pole radius " + juce::String (radius));
    }
}

void checkNoiseComesOutFinite (VelmoraEqAudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1234);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                check (std::isfinite (buffer.getSample (ch, i)), "output not finite");
    }
}

juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
AbortOnAssertion abortOnAssertion;

// Reloads what each input left saved. A saved state names every parameter, so
// what this one held before cannot show through.
VelmoraEqAudioProcessor* reloader = nullptr;

void shutDownJuce()
{
    delete reloader;
    reloader = nullptr;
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
    reloader = new VelmoraEqAudioProcessor();
    std::atexit (shutDownJuce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    // The device rate follows from the input, so that a crash reproduces from its bytes alone.
    static constexpr double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const auto rate = rates[size % std::size (rates)];
    constexpr int blockSize = 256;

    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.setStateInformation (data, (int) size);

    checkParametersAndBands (processor);
    checkNoiseComesOutFinite (processor, blockSize);

    // Whatever was taken saves and loads back to the same values.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    check (StateBlock::hasValidText (saved.getData(), (int) saved.getSize()), "saved state fails the loader's own check");

    reloader->prepareToPlay (rate, blockSize);
    reloader->setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& row : ParameterIds::parameterTable)
    {
        const auto a = processor.valueTreeState.getRawParameterValue (row.id)->load();
        const auto b = reloader->valueTreeState.getRawParameterValue (row.id)->load();
        check (a == b, "saved state reloads differently", juce::String (row.id) + ": " + juce::String (a) + " vs " + juce::String (b));
    }

    return 0;
}
