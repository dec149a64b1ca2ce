// Each band as it runs, at every sample rate a device or a file may have, measured
// with tones through the processor against the cookbook design: within 0.05 dB from
// 20 Hz to min(20 kHz, 0.45 x rate), ringing down (no pole on or outside the unit
// circle), bounded. Where the design rounded to float already holds that, the output is
// still the framework filter's, bit for bit.
#include <gtest/gtest.h>

#include "Cookbook.h"
#include "FloatDesignDeviation.h"
#include "MirroredProcessor.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ProcessorHelpers.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

#include <fftw3.h>

#include <array>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace
{
using namespace Cookbook;

constexpr double toleranceDb = 0.05;
constexpr double lowestCheckedFrequency = 20.0;
constexpr int blockSize = 4096;

// Every rate a sound card or a file commonly has.
constexpr double rates[] = { 8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

struct BandGrid
{
    int band;
    std::array<int, 5> frequencies; // Hz: both ends of the band's range and between
};

constexpr BandGrid bandGrids[] = {
    { 0, { 20, 35, 63, 110, 200 } },
    { 1, { 200, 450, 1000, 2000, 3000 } },
    { 2, { 3000, 4500, 6500, 8500, 10000 } },
    { 3, { 10000, 12500, 15000, 17500, 20000 } },
};

constexpr float gains[] = { -12.0f, -7.0f, -1.0f, 0.5f, 8.0f, 12.0f };

using FloatDesignDeviation::highestCheckedFrequency;

// What the band designs: its frequency kept below 0.46 x rate.
Biquad designOf (int band, double rate, int frequency, float gainDb)
{
    return cookbook (band, rate, FloatDesignDeviation::limitedFrequency (frequency, rate), gainDb);
}

double toDb (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); }

// A periodic sum of tones, each on a bin of its period, log-spaced over the checked
// band: once a band has settled, its output over one period is its steady state, so
// one FFT gives its gain at every tone. (An impulse response would measure the float
// filter's rounding noise as well, which a tone averages out as any listener does.)
struct Multitone
{
    explicit Multitone (double rate)
    {
        period = 1 << 14;
        while (period < rate / 4.0) // bins of at most 4 Hz
            period *= 2;

        const auto first = (int) std::ceil (lowestCheckedFrequency * period / rate);
        const auto last = (int) std::floor (highestCheckedFrequency (rate) * period / rate);
        constexpr int numTones = 64;

        for (int i = 0; i < numTones; ++i)
        {
            const auto bin = (int) std::lround (first * std::pow ((double) last / first, (double) i / (numTones - 1)));
            if (bins.empty() || bin > bins.back())
                bins.push_back (bin);
        }

        samples.assign ((size_t) period, 0.0f);
        const auto amplitude = 0.4 / (double) bins.size();
        for (size_t t = 0; t < bins.size(); ++t)
            for (int n = 0; n < period; ++n)
                samples[(size_t) n] += (float) (amplitude * std::sin (2.0 * pi * ((double) bins[t] * n / period + 0.37 * t * t)));

        spectrum = transform (samples);
    }

    std::vector<std::complex<double>> transform (const std::vector<float>& window) const
    {
        std::vector<double> in (window.begin(), window.end());
        auto* out = fftw_alloc_complex ((size_t) period / 2 + 1);
        const auto plan = fftw_plan_dft_r2c_1d (period, in.data(), out, FFTW_ESTIMATE);
        fftw_execute (plan);

        std::vector<std::complex<double>> result;
        for (const auto bin : bins)
            result.emplace_back (out[bin][0], out[bin][1]);

        fftw_destroy_plan (plan);
        fftw_free (out);
        return result;
    }

    int period;
    std::vector<int> bins;
    std::vector<float> samples;
    std::vector<std::complex<double>> spectrum; // at `bins`
};

struct Measurement
{
    double worstDeviationDb = 0.0; // measured gain against the cookbook's
    double worstAtHz = 0.0;
    double tail = 0.0;             // largest output over the end of the silence after the tones
};

// The tones through the processor with one band set, on mid or side, until the band
// has settled, then one period measured, then silence, in which it must ring down.
Measurement measure (const Multitone& tones, int band, double rate, int frequency, float gainDb, int channel)
{
    const auto design = designOf (band, rate, frequency, gainDb);

    // Settled to -200 dB.
    const auto radius = largestPoleRadius (design.a1, design.a2);
    const auto settle = std::max (4096, (int) std::ceil (std::log (1e-10) / std::log (radius)));
    const auto length = settle + tones.period + settle;

    VelmoraEqAudioProcessor processor;
    const auto& ids = ParameterIds::bandParameterIds[(size_t) band];
    SignalHelpers::setParameter (processor, ids.gain, gainDb);
    SignalHelpers::setParameter (processor, ids.freq, (float) frequency);
    SignalHelpers::setParameter (processor, ids.ms, (float) channel);

    // Left and right equal: all mid. Opposite: all side.
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    for (int n = 0; n < settle + tones.period; ++n)
    {
        const auto x = tones.samples[(size_t) ((n - settle % tones.period + tones.period) % tones.period)];
        buffer.setSample (0, n, x);
        buffer.setSample (1, n, channel == 0 ? x : -x);
    }
    ProcessorHelpers::renderInBlocks (processor, buffer, rate, blockSize);

    // The measured period starts at `settle`, in phase with the tones' own period.
    std::vector<float> window ((size_t) tones.period);
    for (int n = 0; n < tones.period; ++n)
        window[(size_t) n] = buffer.getSample (0, settle + n);
    const auto output = tones.transform (window);

    Measurement m;
    const double exact[] = { design.b0, design.b1, design.b2, design.a1, design.a2 };

    for (size_t t = 0; t < tones.bins.size(); ++t)
    {
        const auto frequencyHz = tones.bins[t] * rate / tones.period;
        const auto measured = 20.0 * std::log10 (std::abs (output[t] / tones.spectrum[t]));
        const auto deviation = std::abs (measured - toDb (FloatDesignDeviation::response (exact, frequencyHz, rate)));
        if (deviation > m.worstDeviationDb)
        {
            m.worstDeviationDb = deviation;
            m.worstAtHz = frequencyHz;
        }
    }

    for (int n = length - settle / 10; n < length; ++n)
        m.tail = std::max (m.tail, (double) std::abs (buffer.getSample (0, n)));

    return m;
}

// Whether noise through the processor gives the reference chain's bits (the
// framework's float filters) with this one band set.
bool isBitIdenticalToReference (int band, double rate, int frequency, float gainDb, int channel)
{
    MirroredProcessor processor;
    const auto& ids = ParameterIds::bandParameterIds[(size_t) band];

    SignalHelpers::setParameter (processor, ids.gain, gainDb);
    SignalHelpers::setParameter (processor, ids.freq, (float) frequency);
    SignalHelpers::setParameter (processor, ids.ms, (float) channel);

    return SignalHelpers::firstDifferenceFromReference (processor, processor.reference, rate) == -1;
}

TEST (Precision, EveryBandAtEveryRateIsWithinToleranceOfItsDesignAndFloatWhereFloatHolds)
{
    struct Count
    {
        int settings = 0, bitIdentical = 0, mended = 0, floatWithinTolerance = 0;
        double worstDb = 0.0;
    };
    std::map<double, Count> counts;

    for (const auto rate : rates)
    {
        const Multitone tones (rate);

        for (const auto& grid : bandGrids)
            for (const auto frequency : grid.frequencies)
                for (size_t g = 0; g < std::size (gains); ++g)
                {
                    const auto gainDb = gains[g];
                    const auto channel = (int) (g % 2);
                    const auto what = ::testing::Message() << "band " << grid.band + 1 << ", " << frequency << " Hz, "
                                                           << gainDb << " dB at " << rate << " Hz";
                    SCOPED_TRACE (what);

                    const auto floatDeviation = FloatDesignDeviation::deviationDb (grid.band, rate, frequency, gainDb);
                    const auto identical = isBitIdenticalToReference (grid.band, rate, frequency, gainDb, channel);

                    const auto m = measure (tones, grid.band, rate, frequency, gainDb, channel);
                    EXPECT_LE (m.worstDeviationDb, toleranceDb) << "worst at " << m.worstAtHz << " Hz; "
                                                                << (identical ? "float" : "precise") << ", float design "
                                                                << floatDeviation << " dB off";
                    EXPECT_LT (m.tail, 1e-6) << "the response does not ring down";

                    // Float is kept where it holds with room to spare, never where it misses.
                    if (floatDeviation <= FloatDesignDeviation::keepsFloatBelowDb)
                        EXPECT_TRUE (identical) << "float holds (" << floatDeviation << " dB) but was not kept";
                    if (floatDeviation > toleranceDb)
                        EXPECT_FALSE (identical) << "float misses by " << floatDeviation << " dB but was kept";

                    auto& count = counts[rate];
                    ++count.settings;
                    count.floatWithinTolerance += floatDeviation <= toleranceDb ? 1 : 0;
                    count.worstDb = std::max (count.worstDb, m.worstDeviationDb);
                    ++(identical ? count.bitIdentical : count.mended);
                }
    }

    // "float holds": settings whose float design alone is within the tolerance; those
    // of them that still run in double are the price of the margin left for rounding.
    std::cout << "rate (Hz)  settings  float holds  bit-identical  precise  worst (dB)\n";
    for (const auto& [rate, count] : counts)
        std::cout << std::setw (9) << (int) rate << std::setw (10) << count.settings << std::setw (13)
                  << count.floatWithinTolerance << std::setw (15) << count.bitIdentical
                  << std::setw (9) << count.mended << std::setw (12) << std::setprecision (3) << count.worstDb << "\n";
}

//==============================================================================
// The low shelf at 20 Hz, +8 dB, at 384 kHz: its design rounded to float has a
// pole on z = 1, so a float band would integrate. Run as it is, a low tone and DC
// come out at the design's gain and stay there.
class LowShelfAtTheTopRate : public ::testing::Test
{
protected:
    static constexpr double rate = 384000.0;
    static constexpr float gainDb = 8.0f;

    juce::AudioBuffer<float> run (const std::function<float (int)>& input, int length)
    {
        VelmoraEqAudioProcessor processor;
        SignalHelpers::setParameter (processor, ParameterIds::lowGain, gainDb);
        SignalHelpers::setParameter (processor, ParameterIds::lowFreq, 20.0f);

        juce::AudioBuffer<float> buffer (2, length);
        for (int i = 0; i < length; ++i)
            buffer.setSample (0, i, input (i)), buffer.setSample (1, i, input (i));

        ProcessorHelpers::renderInBlocks (processor, buffer, rate, blockSize);
        return buffer;
    }

    static double expectedGain (double frequency)
    {
        const auto d = cookbook (lowShelf, rate, 20.0, gainDb);
        return magnitude (d, frequency, rate);
    }
};

TEST_F (LowShelfAtTheTopRate, AFiveHertzToneComesOutAtTheDesignedGain)
{
    const auto amplitude = (float) juce::Decibels::decibelsToGain (-60.0);
    const auto length = (int) rate * 2;
    const auto output = run ([&] (int i) { return amplitude * (float) std::sin (2.0 * pi * 5.0 * i / rate); }, length);

    // Over the second second, whole periods of the tone.
    double sumSquares = 0.0, peak = 0.0;
    for (int i = length / 2; i < length; ++i)
    {
        sumSquares += (double) output.getSample (0, i) * output.getSample (0, i);
        peak = std::max (peak, (double) std::abs (output.getSample (0, i)));
    }
    const auto rms = std::sqrt (sumSquares / (length / 2));

    EXPECT_NEAR (20.0 * std::log10 (rms / (amplitude / std::sqrt (2.0))), 20.0 * std::log10 (expectedGain (5.0)), toleranceDb);
    EXPECT_LT (peak, amplitude * expectedGain (5.0) * 1.01);
}

TEST_F (LowShelfAtTheTopRate, DirectCurrentSettlesOnTheDesignedGainAndStaysThere)
{
    constexpr float level = 0.001f;
    const auto length = (int) rate * 2;
    const auto output = run ([] (int) { return level; }, length);

    const auto expected = level * expectedGain (0.0);
    double largest = 0.0;
    for (int i = 0; i < length; ++i)
        largest = std::max (largest, (double) std::abs (output.getSample (0, i)));

    // A shelf at Q 3 overshoots a step a little on the way: bounded, then settled.
    EXPECT_LT (largest, 2.0 * expected);
    EXPECT_NEAR (output.getSample (0, length - 1), expected, expected * 1e-3);
    EXPECT_NEAR (output.getSample (1, length - 1), expected, expected * 1e-3);
}
} // namespace
