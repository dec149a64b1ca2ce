// TPDF dither on 16-bit output: a tone near the last bit keeps its shape instead
// of turning into harmonic distortion.

#include "RenderTestSupport.h"

#include <fftw3.h>

#include <algorithm>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int seconds = 2;
constexpr int length = (int) sampleRate * seconds; // bins fall on every half hertz
constexpr double toneFrequency = 1000.0;

// Power per bin of a Hann-windowed spectrum, in dB relative to a full-scale sine.
std::vector<double> spectrumDb (const float* samples)
{
    std::vector<double> windowed ((size_t) length);

    for (int i = 0; i < length; ++i)
        windowed[(size_t) i] = samples[i] * 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / length));

    std::vector<fftw_complex> bins ((size_t) (length / 2 + 1));
    auto* plan = fftw_plan_dft_r2c_1d (length, windowed.data(), bins.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);

    std::vector<double> db;

    // A sine of amplitude A peaks at A * length / 4 under the Hann window.
    for (const auto& bin : bins)
        db.push_back (10.0 * std::log10 ((bin[0] * bin[0] + bin[1] * bin[1]) / ((double) length * length / 16.0) + 1e-30));

    return db;
}

int binOf (double frequency) { return (int) std::lround (frequency * seconds); }

// The strongest bin within two of a frequency (the window spreads a line over a few).
double levelAt (const std::vector<double>& db, double frequency)
{
    const auto centre = binOf (frequency);
    return *std::max_element (db.begin() + centre - 2, db.begin() + centre + 3);
}

// The median bin between 500 Hz and 20 kHz away from the tone and its harmonics.
double noiseFloor (const std::vector<double>& db)
{
    std::vector<double> floor;

    for (auto bin = binOf (500.0); bin < binOf (20000.0); ++bin)
    {
        const auto frequency = bin / (double) seconds;
        const auto distance = std::abs (frequency - toneFrequency * std::round (frequency / toneFrequency));

        if (distance > 20.0)
            floor.push_back (db[(size_t) bin]);
    }

    std::nth_element (floor.begin(), floor.begin() + (long) floor.size() / 2, floor.end());
    return floor[floor.size() / 2];
}

TEST_F (RenderTool, DitheredSixteenBitsKeepAQuietToneFreeOfHarmonics)
{
    // -90 dBFS: a sine of about one 16-bit step.
    const auto amplitude = juce::Decibels::decibelsToGain (-90.0f);
    juce::AudioBuffer<float> tone (2, length);

    for (int i = 0; i < length; ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * toneFrequency * i / sampleRate));

    ASSERT_TRUE (writeSoundFile (file ("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, tone, sampleRate));

    const auto dithered = run ({ "--bits", "16", path ("tone.wav"), path ("dithered.wav") });
    const auto plain = run ({ "--bits", "16", "--no-dither", path ("tone.wav"), path ("plain.wav") });
    ASSERT_EQ (dithered.exitCode, 0) << dithered.err;
    ASSERT_EQ (plain.exitCode, 0) << plain.err;

    const auto ditheredFile = readSoundFile (file ("dithered.wav"));
    const auto plainFile = readSoundFile (file ("plain.wav"));
    ASSERT_EQ (ditheredFile.bits, 16);
    ASSERT_EQ (plainFile.bits, 16);
    ASSERT_EQ (ditheredFile.samples.getNumSamples(), length);

    const auto withDither = spectrumDb (ditheredFile.samples.getReadPointer (0));
    const auto withoutDither = spectrumDb (plainFile.samples.getReadPointer (0));
    const auto floor = noiseFloor (withDither);

    // Both keep the tone at its level.
    EXPECT_NEAR (levelAt (withDither, toneFrequency), -90.0, 1.0);
    EXPECT_NEAR (levelAt (withoutDither, toneFrequency), -90.0, 1.5);

    // Dithered: every harmonic is lost in the noise. A bin of plain noise passes
    // 15 dB above the median with a chance of about 1e-10.
    for (int harmonic = 2; harmonic <= 10; ++harmonic)
        EXPECT_LT (levelAt (withDither, harmonic * toneFrequency), floor + 15.0) << harmonic << " kHz";

    // Undithered: the rounding error follows the tone, and its odd harmonics stand far out.
    for (int harmonic : { 3, 5 })
        EXPECT_GT (levelAt (withoutDither, harmonic * toneFrequency), floor + 20.0) << harmonic << " kHz";

    // The dither itself is the standard amount: triangular over ±1 step plus the rounding,
    // a quarter of a step squared in all (1/6 from the dither, 1/12 from rounding).
    double noisePower = 0;
    for (int i = 0; i < length; ++i)
    {
        const auto error = ditheredFile.samples.getSample (0, i) - tone.getSample (0, i);
        noisePower += (double) error * error;
    }
    const auto stepsSquared = noisePower / length * 32768.0 * 32768.0;
    EXPECT_NEAR (stepsSquared, 0.25, 0.02);
}

TEST_F (RenderTool, TwentyFourBitAndFloatOutputsAreNotDithered)
{
    const auto signal = makeSignal (2, 4800, sampleRate, 0.5f);
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, signal, sampleRate));

    for (const auto* bits : { "24", "32" })
    {
        const std::string name = std::string ("out") + bits + ".wav";
        const std::string plainName = std::string ("plain") + bits + ".wav";
        ASSERT_EQ (run ({ "--bits", bits, path ("in.wav"), path (name.c_str()) }).exitCode, 0);
        ASSERT_EQ (run ({ "--bits", bits, "--no-dither", path ("in.wav"), path (plainName.c_str()) }).exitCode, 0);
        EXPECT_TRUE (file (name.c_str()).hasIdenticalContentTo (file (plainName.c_str()))) << bits << " bits";
    }

    // And 16 bits are, so the comparison above could tell.
    ASSERT_EQ (run ({ "--bits", "16", path ("in.wav"), path ("out16.wav") }).exitCode, 0);
    ASSERT_EQ (run ({ "--bits", "16", "--no-dither", path ("in.wav"), path ("plain16.wav") }).exitCode, 0);
    EXPECT_FALSE (file ("out16.wav").hasIdenticalContentTo (file ("plain16.wav")));
}
} // namespace
