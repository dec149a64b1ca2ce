// What the renderer does with the values of samples: NaN and infinity in the input
// become 0, counted in one warning, and no encoder ever sees them; a render that
// changes nothing writes the input's samples unchanged.

#include "RenderTestSupport.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
// Takes the buffer by value, so the caller keeps its clean signal. The signal needs two channels
// and more than 3000 frames.
juce::AudioBuffer<float> withNonFiniteSamples (juce::AudioBuffer<float> signal)
{
    signal.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    signal.setSample (1, 2000, std::numeric_limits<float>::infinity());
    signal.setSample (0, 3000, -std::numeric_limits<float>::infinity());
    return signal;
}

// Builds the input the renderer should behave as if it had been given: non-finite samples become 0
// and the rest keep their bits.
juce::AudioBuffer<float> withZerosForNonFinite (juce::AudioBuffer<float> signal)
{
    for (int channel = 0; channel < signal.getNumChannels(); ++channel)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            if (! std::isfinite (signal.getSample (channel, i)))
                signal.setSample (channel, i, 0.0f);

    return signal;
}

// The count 3 matches the samples set by withNonFiniteSamples; change them together.
const char* const nonFiniteWarning = "velmoraeq-render: warning: 3 samples of the input were not a number (NaN or infinite) and rendered as 0\n";

struct NonFiniteCase
{
    const char* name;
    const char* output;
    std::vector<std::string> options;
    // False for integer and lossy outputs, where only the length and finiteness of the result are
    // checked.
    bool exact; // float output: the processor's output on the zeroed input, to the bit
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes.
void PrintTo (const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class RenderNonFinite : public RenderTool, public ::testing::WithParamInterface<NonFiniteCase> {};

// Renders one damaged float file per case, checks the warning and that the output decodes to
// finite samples, then for float outputs compares against a reference made from the zeroed signal.
TEST_P (RenderNonFinite, BecomeZeroWithOneWarningInEveryFormat)
{
    const auto& c = GetParam();
    const auto signal = makeSignal (2, 24000, 48000.0);
    // The input has to be float, because integer samples cannot hold NaN or infinity.
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, withNonFiniteSamples (signal), 48000.0));

    auto args = c.options;
    args.insert (args.end(), { path ("in.wav"), path (c.output) });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // Compares the whole of the error output, so a repeated warning or any extra message fails
    // too.
    EXPECT_EQ (result.err, nonFiniteWarning);

    const auto out = readSoundFile (file (c.output));
    // The input has 24000 frames; the looser bound leaves room for codecs that change the length.
    ASSERT_GT (out.samples.getNumSamples(), 20000);
    EXPECT_TRUE (SignalHelpers::isFinite (out.samples));

    if (c.exact)
    {
        // Must agree with the lowGain=4 in the options of the exact cases, since the reference
        // does not read those options.
        const Settings settings { { ParameterIds::lowGain, 4.0f } };
        const auto zeroed = withZerosForNonFinite (withNonFiniteSamples (signal));
        // With no options nothing is processed, so the zeroed input itself is the expected output.
        const auto expected = c.options.empty() ? zeroed : renderReference (zeroed, 48000.0, nullptr, settings);
        EXPECT_EQ (maxDifference (out.samples, expected), 0.0f);
    }
}

// The case name becomes the end of the test's name, so it must be unique within the suite and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Outputs, RenderNonFinite,
    ::testing::Values (NonFiniteCase { "FloatWav", "out.wav", { "--set", "lowGain=4" }, true },
                       NonFiniteCase { "FloatWavFlat", "flat.wav", {}, true },
                       NonFiniteCase { "SixteenBitWav", "out16.wav", { "--set", "lowGain=4", "--bits", "16" }, false },
                       NonFiniteCase { "Flac", "out.flac", { "--set", "lowGain=4" }, false },
                       NonFiniteCase { "Mp3", "out.mp3", { "--set", "lowGain=4" }, false },
                       NonFiniteCase { "OggVorbis", "out.ogg", { "--set", "lowGain=4" }, false },
                       NonFiniteCase { "OggOpus", "out.opus", { "--set", "lowGain=4" }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// Wherever a non-finite sample sits (first or last of a block, the file's last frame, in a
// vector's body or its remainder), it is found and counted; extreme finite values are not.
struct PlacedSamplesCase
{
    const char* name;
    int channels;
    std::vector<std::string> options;
};

void PrintTo (const PlacedSamplesCase& c, std::ostream* os) { *os << c.name; }

class RenderPlacedNonFinite : public RenderTool, public ::testing::WithParamInterface<PlacedSamplesCase> {};

// Scatters non-finite values over chosen frames and adds extreme but finite ones, then checks the
// exact count and that every output sample equals the reference.
TEST_P (RenderPlacedNonFinite, AreFoundAtEveryPositionAndNothingElseIs)
{
    const auto& c = GetParam();
    // 12293 frames: three stretches of 4096 and a short tail of five, so the last positions fall
    // outside any full stretch.
    constexpr int frames = 3 * 4096 + 5;
    auto signal = makeSignal (c.channels, frames, 48000.0);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    const float nonFinite[] = { nan, infinity, -infinity, -nan, std::numeric_limits<float>::signaling_NaN() };
    // The positions are distinct, so the number placed equals the number of bad samples. They also
    // avoid frames 2, 9 and 4094, which take finite extremes below.
    const int positions[] = { 0, 1, 7, 8, 15, 4095, 4096, 8191, 8200, frames - 3, frames - 1 };
    int placed = 0;

    for (const auto position : positions)
    {
        // Cycles through channels and values at once. In stereo the sixth placement (placed is 5)
        // puts the first value, NaN, in channel 1 at frame 4095.
        signal.setSample (placed % c.channels, position, nonFinite[(size_t) placed % std::size (nonFinite)]);
        ++placed;
    }

    // Finite, however close to the exponent's limits: rendered as they are.
    signal.setSample (0, 2, std::numeric_limits<float>::denorm_min());
    // The smallest normal float, negated. In mono, channels - 1 is 0, so it goes into the single
    // channel.
    signal.setSample (c.channels - 1, 9, -std::numeric_limits<float>::min());
    // The largest float below 1, with every mantissa bit set.
    signal.setSample (0, 4094, 0.999999940f);

    ASSERT_TRUE (writeSoundFile (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, signal, 48000.0));
    auto args = c.options;
    args.insert (args.end(), { path ("in.wav"), path ("out.wav") });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // placed is 11 here. Counting a finite extreme by mistake, or missing a position, changes the
    // number and fails the comparison.
    EXPECT_EQ (result.err, "velmoraeq-render: warning: " + std::to_string (placed)
                               + " samples of the input were not a number (NaN or infinite) and rendered as 0\n");

    const auto out = readSoundFile (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), frames);
    const auto zeroed = withZerosForNonFinite (signal);
    // The one case without options is already stereo, so it is compared directly; the others go
    // through asStereo before the reference render.
    const auto expected = c.options.empty() ? zeroed : renderReference (asStereo (zeroed), 48000.0, nullptr, { { ParameterIds::lowGain, 4.0f } });
    EXPECT_EQ (maxDifference (out.samples, expected), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Positions, RenderPlacedNonFinite,
    ::testing::Values (PlacedSamplesCase { "Stereo", 2, { "--set", "lowGain=4" } },
                       PlacedSamplesCase { "Mono", 1, { "--set", "lowGain=4" } },
                       PlacedSamplesCase { "StereoFlat", 2, {} }),
    [] (const auto& info) { return std::string (info.param.name); });

// The largest float is about 3.4e38, so a sample of 3.0e38 is finite on input but overflows once
// multiplied by more than about 1.13. The overflow thus arises in processing, not in the file.
TEST_F (RenderTool, FloatInputNearItsLimitThatOverflowsIsWrittenAsSilence)
{
    auto signal = makeSignal (2, 4800, 48000.0);
    signal.setSample (0, 1000, 3.0e38f);
    signal.setSample (1, 1000, 3.0e38f);
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, signal, 48000.0));

    for (const auto* output : { "out.wav", "out.ogg" })
    {
        const auto result = run ({ "--set", "lowGain=12", path ("in.wav"), path (output) });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Searches for part of the message only, so the number of samples it reports is left open.
        EXPECT_NE (result.err.find ("went past the float range and were written as 0"), std::string::npos) << result.err;
        EXPECT_TRUE (SignalHelpers::isFinite (readSoundFile (file (output)).samples)) << output;
    }
}

//==============================================================================
struct UnchangedCase
{
    const char* name;
    // A libsndfile container and sample encoding combined, as passed to writeSoundFile.
    int inputFormat;
    const char* output;
    std::vector<std::string> options;
};

void PrintTo (const UnchangedCase& c, std::ostream* os) { *os << c.name; }

class RenderUnchanged : public RenderTool, public ::testing::WithParamInterface<UnchangedCase> {};

// The samples as libsndfile reads them, as integers (left-justified) or doubles.
template <typename Sample>
std::vector<Sample> samplesOf (const juce::File& f)
{
    // libsndfile expects the format field to be 0 when opening for reading, hence the zeroed
    // struct.
    SF_INFO info {};
    auto* handle = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
    // Samples are interleaved, so the buffer needs frames times channels elements, while the readf
    // calls below count in frames.
    std::vector<Sample> samples ((size_t) (info.frames * info.channels));

    // Integer reads keep the stored bits at the top of the int. Double reads are scaled to full
    // scale 1, so a 16-bit value of 1 and its 24-bit copy, 256, both read as 1/32768.
    if constexpr (std::is_same_v<Sample, int>)
        sf_readf_int (handle, samples.data(), info.frames);
    else
        sf_readf_double (handle, samples.data(), info.frames);

    sf_close (handle);
    return samples;
}

// Compares against the input file read back rather than the noise itself, because writing the
// noise to an integer format has already rounded it.
TEST_P (RenderUnchanged, FlatRenderWritesTheInputsSamples)
{
    const auto& c = GetParam();
    // Full-scale noise, so that every bit of every sample is in play.
    juce::AudioBuffer<float> noise (2, 30000);
    // The fixed seed gives the same noise on every run.
    juce::Random random (7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    // The name has no extension, so the same one serves WAV, FLAC and AIFF inputs.
    ASSERT_TRUE (writeSoundFile (file ("in"), c.inputFormat, noise, 44100.0));

    auto args = c.options;
    args.insert (args.end(), { path ("in"), path (c.output) });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // A render that changes nothing must also print no warning.
    EXPECT_EQ (result.err, "");

    // Doubles hold every integer and float sample exactly.
    EXPECT_EQ (samplesOf<double> (file (c.output)), samplesOf<double> (file ("in")));
}

// The output must be able to hold every input value. Widening 16 to 24 bits does, and so does 24
// bits to float, whose significand has 24 bits. The double input holds values that began as
// floats.
INSTANTIATE_TEST_SUITE_P (FlatRenders, RenderUnchanged,
    ::testing::Values (UnchangedCase { "Wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", {} },
                       UnchangedCase { "Wav16WithBandsMovedButFlat", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", { "--set", "highMS=1", "--set", "lowFreq=50" } },
                       UnchangedCase { "Wav8ToFlac", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "out.flac", {} },
                       UnchangedCase { "Flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "out.flac", {} },
                       UnchangedCase { "Wav16To24Bits", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", { "--bits", "24" } },
                       UnchangedCase { "Wav32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "out.wav", {} },
                       UnchangedCase { "Aiff24ToFloat", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "out.wav", { "--float" } },
                       UnchangedCase { "FloatWav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav", {} },
                       UnchangedCase { "DoubleWav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "out.caf", {} }),
    [] (const auto& info) { return std::string (info.param.name); });

// Renders each input with and without dither under otherwise equal options, so any difference
// between the two files comes from the dither.
TEST_F (RenderTool, NarrowerOrChangedOutputsAreStillDithered)
{
    // 24 to 16 bits changes the samples even when flat, and a band that is on changes
    // them too: both keep the default dither (two runs differ only in their dither).
    writeAudioFile (file ("in24.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 24);
    writeAudioFile (file ("in16.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 16);

    for (const auto& [input, options] : std::vector<std::pair<const char*, std::vector<std::string>>> {
             { "in24.wav", { "--bits", "16" } }, { "in16.wav", { "--set", "lowGain=0.5" } } })
    {
        // Two copies of the same options, so that --no-dither goes into just one of them.
        auto dithered = options, plain = options;
        dithered.insert (dithered.end(), { path (input), path ("dithered.wav") });
        plain.insert (plain.end(), { "--no-dither", path (input), path ("plain.wav") });
        ASSERT_EQ (run (dithered).exitCode, 0);
        ASSERT_EQ (run (plain).exitCode, 0);
        // One differing sample is enough. Equal vectors would mean that dither had been left out
        // of the default render.
        EXPECT_NE (samplesOf<int> (file ("dithered.wav")), samplesOf<int> (file ("plain.wav"))) << input;
    }
}
} // namespace
