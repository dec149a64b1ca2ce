#include <gtest/gtest.h>

#include "BandFilter.h"
#include "Cookbook.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
using SignalHelpers::process;
using SignalHelpers::setParameter;

constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;

using namespace Cookbook;

std::array<float, 5> toArray (const juce::IIRCoefficients& c)
{
    return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
}

// The float coefficients must be the reference rounded to float.
::testing::AssertionResult isDesign (const juce::IIRCoefficients& designed, const Biquad& expected)
{
    const auto c = toArray (designed);
    const double reference[] = { expected.b0, expected.b1, expected.b2, expected.a1, expected.a2 };

    for (size_t i = 0; i < 5; ++i)
        if (std::abs (c[i] - reference[i]) > 2e-6 * std::max (1.0, std::abs (reference[i])))
            return ::testing::AssertionFailure() << "coefficient " << i << " is " << c[i] << ", the reference's " << reference[i];

    return ::testing::AssertionSuccess();
}

//==============================================================================
TEST (CookbookReference, PlateausAndCentreGainsAreTheDesignedGain)
{
    // Checks the reference itself: a shelf reaches its gain at DC or Nyquist, a peak at its centre.
    for (double gainDb : { -12.0, 6.0, 12.0 })
    {
        const auto gain = std::pow (10.0, gainDb / 20.0);
        EXPECT_NEAR (magnitude (cookbook (lowShelf, deviceRate, 110.0, gainDb), 0.0, deviceRate), gain, 1e-9);
        EXPECT_NEAR (magnitude (cookbook (lowShelf, deviceRate, 110.0, gainDb), deviceRate / 2, deviceRate), 1.0, 1e-9);
        EXPECT_NEAR (magnitude (cookbook (highShelf, deviceRate, 15000.0, gainDb), deviceRate / 2, deviceRate), gain, 1e-9);
        EXPECT_NEAR (magnitude (cookbook (highShelf, deviceRate, 15000.0, gainDb), 0.0, deviceRate), 1.0, 1e-9);
        EXPECT_NEAR (magnitude (cookbook (peakLow, deviceRate, 1600.0, gainDb), 1600.0, deviceRate), gain, 1e-9);
        EXPECT_NEAR (magnitude (cookbook (peakLow, deviceRate, 1600.0, gainDb), 0.0, deviceRate), 1.0, 1e-9);
    }
}

//==============================================================================
// Design: every band, at every sample rate that a device may offer, for the ends
// and the default of its frequency range and the ends and middle of its gain range.
struct BandRange
{
    const char* name;
    int position;
    int minimum, defaultValue, maximum;
};

const BandRange bandRanges[] = {
    { "low", lowShelf, 20, 110, 200 },
    { "midLow", peakLow, 200, 1600, 3000 },
    { "midHigh", peakHigh, 3000, 6500, 10000 },
    { "high", highShelf, 10000, 15000, 20000 },
};

const double deviceRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

enum class FrequencyChoice { minimum, defaultValue, maximum };

int frequencyOf (const BandRange& band, FrequencyChoice choice)
{
    switch (choice)
    {
        case FrequencyChoice::minimum: return band.minimum;
        case FrequencyChoice::maximum: return band.maximum;
        case FrequencyChoice::defaultValue: return band.defaultValue;
    }

    return band.defaultValue;
}

using DesignCase = std::tuple<double, BandRange, FrequencyChoice, float>;

std::string designCaseName (const ::testing::TestParamInfo<DesignCase>& testInfo)
{
    const auto& [rate, range, choice, gain] = testInfo.param;
    const char* choices[] = { "Min", "Default", "Max" };
    return std::string (range.name) + choices[(int) choice] + "At" + std::to_string ((int) rate) + "Gain"
           + (gain < 0 ? "Minus" : "") + std::to_string ((int) std::abs (gain));
}

class DesignAtEveryRate : public ::testing::TestWithParam<DesignCase> {};

TEST_P (DesignAtEveryRate, InstalledBiquadIsTheCookbookDesignAndStable)
{
    const auto [rate, range, choice, gainDb] = GetParam();
    const auto frequency = frequencyOf (range, choice);

    const auto designed = BandFilter::rounded (BandFilter::designExact (range.position, rate, (double) frequency, juce::Decibels::decibelsToGain (gainDb)));

    // The designed frequency stays a safe distance below Nyquist.
    const auto limited = std::min ((double) frequency, 0.46 * rate);
    EXPECT_TRUE (isDesign (designed, cookbook (range.position, rate, limited, gainDb)));

    // Rounded to float it is the framework's design to the bit; in double, the cookbook's
    // (up to the framework's square roots, which are taken in float).
    const auto gainFactor = juce::Decibels::decibelsToGain (gainDb);
    const auto framework = range.position == lowShelf    ? juce::IIRCoefficients::makeLowShelf (rate, limited, quality, gainFactor)
                         : range.position == highShelf   ? juce::IIRCoefficients::makeHighShelf (rate, limited, quality, gainFactor)
                                                         : juce::IIRCoefficients::makePeakFilter (rate, limited, quality, gainFactor);
    EXPECT_EQ (toArray (designed), toArray (framework));

    const auto exact = BandFilter::designExact (range.position, rate, (double) frequency, gainFactor);
    const auto expected = cookbook (range.position, rate, limited, gainDb);
    const double expectedArray[] = { expected.b0, expected.b1, expected.b2, expected.a1, expected.a2 };
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NEAR (exact[k], expectedArray[k], 3e-7 * std::max (1.0, std::abs (expectedArray[k]))) << k;

    // Stability of what actually runs: the float coefficients' poles.
    const auto c = toArray (designed);
    EXPECT_LT (largestPoleRadius (c[3], c[4]), 1.0 - 1e-6) << frequency << " Hz at " << rate;

    // And it rings down: an impulse leaves nothing audible after two seconds.
    juce::ScopedNoDenormals noDenormals;
    BiquadState state;
    float last = state.process (designed.coefficients, 1.0f);
    for (int i = 1; i < (int) (2.0 * rate); ++i)
    {
        last = state.process (designed.coefficients, 0.0f);
        ASSERT_TRUE (std::isfinite (last));
    }
    EXPECT_LT (std::abs (last), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (
    RatesBandsFrequenciesGains, DesignAtEveryRate,
    ::testing::Combine (::testing::ValuesIn (deviceRates), ::testing::ValuesIn (bandRanges),
                        ::testing::Values (FrequencyChoice::minimum, FrequencyChoice::defaultValue, FrequencyChoice::maximum),
                        ::testing::Values (-12.0f, 0.0f, 12.0f)),
    designCaseName);

class FrequencyLimitAtCommonRates : public ::testing::TestWithParam<double> {};

TEST_P (FrequencyLimitAtCommonRates, ChangesNoValueOfAnyBandRange)
{
    const auto rate = GetParam();

    const auto gain = juce::Decibels::decibelsToGain (12.0f);

    for (const auto& range : bandRanges)
        for (int frequency = range.minimum; frequency <= range.maximum; ++frequency)
            ASSERT_TRUE (isDesign (BandFilter::rounded (BandFilter::designExact (range.position, rate, frequency, gain)),
                                   cookbook (range.position, rate, frequency, 12.0)))
                << range.name << " at " << frequency << " Hz, " << rate;
}

INSTANTIATE_TEST_SUITE_P (From44k1Up, FrequencyLimitAtCommonRates, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0));

TEST (BandFilter, FrequencyLimitBindsBelow44k1)
{
    const auto gain = juce::Decibels::decibelsToGain (12.0f);
    EXPECT_TRUE (isDesign (BandFilter::rounded (BandFilter::designExact (highShelf, 32000.0, 20000.0, gain)), cookbook (highShelf, 32000.0, 0.46 * 32000.0, 12.0)));
    EXPECT_TRUE (isDesign (BandFilter::rounded (BandFilter::designExact (highShelf, 8000.0, 10000.0, gain)), cookbook (highShelf, 8000.0, 0.46 * 8000.0, 12.0)));
    EXPECT_TRUE (isDesign (BandFilter::rounded (BandFilter::designExact (peakHigh, 8000.0, 3000.0, gain)), cookbook (peakHigh, 8000.0, 3000.0, 12.0)));
}

TEST (BandFilter, PositionsGiveLowShelfTwoPeaksAndHighShelf)
{
    // +12 dB at 1 kHz, told apart by where the gain is: DC, the centre or Nyquist.
    struct Case { int position; double dcDb, centreDb, nyquistDb; };
    const Case cases[] = { { 0, 12.0, 6.0, 0.0 }, { 1, 0.0, 12.0, 0.0 }, { 2, 0.0, 12.0, 0.0 }, { 3, 0.0, 6.0, 12.0 } };

    for (const auto& c : cases)
    {
        const auto k = toArray (BandFilter::rounded (BandFilter::designExact (c.position, deviceRate, 1000.0, juce::Decibels::decibelsToGain (12.0f))));
        const Biquad h { k[0], k[1], k[2], k[3], k[4] };
        EXPECT_NEAR (toDb (magnitude (h, 0.0, deviceRate)), c.dcDb, 0.01) << "position " << c.position;
        EXPECT_NEAR (toDb (magnitude (h, 1000.0, deviceRate)), c.centreDb, 0.01) << "position " << c.position;
        EXPECT_NEAR (toDb (magnitude (h, deviceRate / 2, deviceRate)), c.nyquistDb, 0.01) << "position " << c.position;
    }
}

//==============================================================================
// Listening: sines through the prepared processor, measured against |H(e^jw)|.
enum class Content { mid, side };

// Amplitude of the best-fitting sine of the given frequency (least squares, in double).
double fittedAmplitude (const std::vector<double>& y, double frequency, double rate)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;

    for (size_t n = 0; n < y.size(); ++n)
    {
        const auto s = std::sin (2.0 * pi * frequency * (double) n / rate);
        const auto c = std::cos (2.0 * pi * frequency * (double) n / rate);
        ss += s * s; sc += s * c; cc += c * c;
        ys += y[n] * s; yc += y[n] * c;
    }

    const auto det = ss * cc - sc * sc;
    const auto p = (ys * cc - yc * sc) / det;
    const auto q = (yc * ss - ys * sc) / det;
    return std::sqrt (p * p + q * q);
}

// Plays a sine as mid (L = R) or side (L = -R) content for one second, then
// measures a further quarter second: the returned gain is that of the same content.
double steadyStateGain (VelmoraEqAudioProcessor& processor, double frequency, Content content, double rate = deviceRate)
{
    constexpr double amplitude = 0.2;
    const auto settle = (int) rate;
    const auto measure = (int) (rate / 4);
    const auto sign = content == Content::mid ? 1.0f : -1.0f;

    std::vector<double> measured;
    measured.reserve ((size_t) measure);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < settle + measure; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) (start + i) / rate));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, sign * x);
        }

        process (processor, buffer);

        for (int i = 0; i < blockSize; ++i)
            if (start + i >= settle && (int) measured.size() < measure)
                measured.push_back ((double) buffer.getSample (0, i) + sign * (double) buffer.getSample (1, i));
    }

    return fittedAmplitude (measured, frequency, rate) / (2.0 * amplitude);
}

struct BandSetup
{
    int band; // 0 low .. 3 high
    float gainDb;
    int frequency;
    Content content;
};

struct ListeningCase
{
    const char* name;
    std::vector<BandSetup> bands;
    std::vector<double> probes; // Hz
};

const ListeningCase listeningCases[] = {
    { "PeakPlus12At1600OnMid", { { 1, 12.0f, 1600, Content::mid } }, { 1600, 1200, 2000, 400, 6400, 50, 15000 } },
    { "LowShelfMinus12At110OnMid", { { 0, -12.0f, 110, Content::mid } }, { 25, 60, 110, 180, 400, 3000 } },
    { "HighShelfPlus9At15kOnMid", { { 3, 9.0f, 15000, Content::mid } }, { 1000, 9000, 13000, 15000, 18000, 21000 } },
    { "HighShelfMinus12At15kOnSide", { { 3, -12.0f, 15000, Content::side } }, { 5000, 15000, 20000 } },
    { "PeakMinus12At6500OnMid", { { 2, -12.0f, 6500, Content::mid } }, { 3000, 6000, 6500, 7000, 12000 } },
    { "AllFourInSeriesOnSide",
      { { 0, 9.0f, 150, Content::side }, { 1, -7.0f, 900, Content::side },
        { 2, 5.0f, 4000, Content::side }, { 3, -10.0f, 12000, Content::side } },
      { 40, 150, 600, 900, 2000, 4000, 8000, 12000, 19000 } },
    { "TwoOnMidTwoOnSide",
      { { 0, 12.0f, 60, Content::side }, { 1, 12.0f, 2500, Content::mid },
        { 2, -12.0f, 3000, Content::mid }, { 3, 6.0f, 10000, Content::side } },
      { 60, 2500, 3000, 10000 } },
};

class Listening : public ::testing::TestWithParam<ListeningCase> {};

// Set through the parameters, as a host or the editor would.
void applySetup (VelmoraEqAudioProcessor& processor, const std::vector<BandSetup>& bands)
{
    for (const auto& setup : bands)
    {
        const auto& ids = ParameterIds::bandParameterIds[(size_t) setup.band];
        setParameter (processor, ids.gain, setup.gainDb);
        setParameter (processor, ids.freq, (float) setup.frequency);
        setParameter (processor, ids.ms, setup.content == Content::side ? 1.0f : 0.0f);
    }
}

double expectedGain (const std::vector<BandSetup>& bands, double frequency, Content content)
{
    double gain = 1.0;

    for (const auto& setup : bands)
        if (setup.content == content)
            gain *= magnitude (cookbook (setup.band, deviceRate, setup.frequency, setup.gainDb), frequency, deviceRate);

    return gain;
}

TEST_P (Listening, EachChannelGetsTheProductOfItsBandsResponses)
{
    const auto& c = GetParam();
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (deviceRate, blockSize);
    applySetup (processor, c.bands);

    for (auto probe : c.probes)
    {
        for (auto content : { Content::mid, Content::side })
        {
            const auto expected = toDb (expectedGain (c.bands, probe, content));
            const auto measured = toDb (steadyStateGain (processor, probe, content));
            const auto untouched = expected == 0.0;

            // Content whose channel has no band is left alone, to rounding.
            EXPECT_NEAR (measured, expected, untouched ? 1e-4 : 0.05)
                << (content == Content::mid ? "mid" : "side") << " at " << probe << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Sines, Listening, ::testing::ValuesIn (listeningCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Listening, PeakPlus12At1600GivesPlus12OnMidOnly)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (deviceRate, blockSize);
    setParameter (processor, ParameterIds::midLowGain, 12.0f);

    EXPECT_NEAR (toDb (steadyStateGain (processor, 1600.0, Content::mid)), 12.0, 0.05);
    EXPECT_NEAR (toDb (steadyStateGain (processor, 1600.0, Content::side)), 0.0, 1e-4);
}

TEST (Listening, EqualChannelsPassSideBandsUnchangedOnceTheyStopRinging)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (deviceRate, blockSize);
    applySetup (processor, { { 0, 12.0f, 20, Content::side }, { 1, 12.0f, 200, Content::side },
                             { 2, -12.0f, 3000, Content::side }, { 3, 12.0f, 20000, Content::side } });

    juce::Random random (42);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Different channels first, so that every side band holds energy ...
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample (0, i, random.nextFloat() - 0.5f);
            buffer.setSample (1, i, random.nextFloat() - 0.5f);
        }
        process (processor, buffer);
    }

    // ... then equal channels: at first the ringing shows as a difference, later none remains.
    float firstDifference = 0.0f;
    juce::AudioBuffer<float> input (2, blockSize);

    for (int block = 0; block < 400; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = random.nextFloat() - 0.5f;
            input.setSample (0, i, x);
            input.setSample (1, i, x);
        }

        buffer.makeCopyOf (input);
        process (processor, buffer);

        if (block == 0)
            for (int i = 0; i < blockSize; ++i)
                firstDifference = std::max (firstDifference, std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
    }

    EXPECT_GT (firstDifference, 1e-3f);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "sample " << i;
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 4.0f * std::numeric_limits<float>::epsilon());
    }
}

// Nothing designed for a placeholder rate reaches audio: a design requested before
// the first prepare sounds at the device rate.
TEST (BandFilter, SettingBeforeFirstPrepareSoundsAtTheDeviceRate)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        VelmoraEqAudioProcessor processor;
        setParameter (processor, ParameterIds::midLowGain, 6.0f);
        processor.prepareToPlay (rate, blockSize);
        EXPECT_NEAR (toDb (steadyStateGain (processor, 1600.0, Content::mid, rate)), 6.0, 0.05) << rate;
    }
}

//==============================================================================
// parameterChanged, one edge at a time. Calls made between a prepare and the next
// block take effect at once, so the output must be the reference chain's, bit for
// bit, with the reference set through its own plain setters.
class ParameterChanges : public ::testing::Test
{
protected:
    ParameterChanges()
    {
        processor.prepareToPlay (deviceRate, blockSize);
        reference.prepare (deviceRate);
    }

    // Each check prepares both again: a change after audio has run glides, and a
    // prepare ends the glide at its target, so each check hears the latest values.
    void expectSameOutput (const std::string& what)
    {
        processor.prepareToPlay (deviceRate, blockSize);
        reference.prepare (deviceRate);

        auto product = SignalHelpers::makeNoise (2, 2048, 9), expected = product;
        process (processor, product);
        reference.process (expected);
        EXPECT_EQ (SignalHelpers::firstBitDifference (product, expected), -1) << what;
    }

    VelmoraEqAudioProcessor processor;
    ReferenceChain reference;
};

TEST_F (ParameterChanges, IdMatchesIgnoringCase)
{
    // The parameter is written without notifying anyone; the call then names the
    // band to read again (its value argument is not used), in any letter case.
    auto* lowGain = processor.valueTreeState.getParameter (ParameterIds::lowGain);
    struct Case { const char* id; float gainDb; };
    const Case cases[] = { { "LOWGAIN", -6.0f }, { "lowgain", 3.0f }, { "LowGain", 9.0f } };

    for (const auto& c : cases)
    {
        lowGain->setValue (lowGain->convertTo0to1 (c.gainDb));
        processor.parameterChanged (c.id, 0.0f);
        reference.setGain (0, c.gainDb);
        expectSameOutput (c.id);
    }

    // Nothing else comes near: a longer ID or an empty one matches no band.
    lowGain->setValue (lowGain->convertTo0to1 (5.0f));
    processor.parameterChanged ("lowGainX", 5.0f);
    processor.parameterChanged ("", 5.0f);
    expectSameOutput ("only the low band at +9 dB");
}

TEST_F (ParameterChanges, OnlyAWholeOneSelectsSide)
{
    // At +12 dB the channel the band filters is plain in the output.
    setParameter (processor, ParameterIds::midHighGain, 12.0f);
    reference.setGain (2, 12.0f);

    struct Case { float value; int ms; };
    const Case cases[] = { { 0.99f, 0 }, { 1.0f, 1 }, { 0.0f, 0 }, { 0.5f, 0 }, { 1.0f, 1 }, { 0.999f, 0 } };

    for (const auto& c : cases)
    {
        setParameter (processor, ParameterIds::midHighMS, c.value);
        reference.setChannel (2, c.ms);
        expectSameOutput (std::to_string (c.value) + (c.ms == 1 ? " filters side" : " filters mid"));
    }
}

TEST_F (ParameterChanges, FrequencyIsTruncatedToWholeHertz)
{
    setParameter (processor, ParameterIds::lowFreq, 110.9f);
    setParameter (processor, ParameterIds::lowGain, 12.0f);

    reference.setFrequency (0, 110);
    reference.setGain (0, 12.0f);
    expectSameOutput ("110.9 Hz at +12 dB");
}

TEST_F (ParameterChanges, MidSideChangeAloneActivatesTheBandTransparently)
{
    setParameter (processor, ParameterIds::highMS, 1.0f);
    reference.setChannel (3, 1);

    auto buffer = SignalHelpers::makeNoise (2, blockSize, 5, 1.0f);
    const auto input = buffer;
    auto expected = buffer;
    process (processor, buffer);
    reference.process (expected);

    EXPECT_EQ (SignalHelpers::firstBitDifference (buffer, expected), -1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 4.0f * std::numeric_limits<float>::epsilon());
}

TEST (BandDesign, GainFactorIsTheDecibelValue)
{
    struct Case { float gainDb; double factor; };
    const Case cases[] = { { -12.0f, 0.251189 }, { 12.0f, 3.981072 }, { 0.0f, 1.0 } };

    for (const auto& c : cases)
    {
        // A peak's gain at its centre is the design's gain factor.
        const auto k = toArray (BandFilter::rounded (BandFilter::designExact (peakLow, deviceRate, 1600.0, juce::Decibels::decibelsToGain (c.gainDb))));
        const Biquad h { k[0], k[1], k[2], k[3], k[4] };
        EXPECT_NEAR (magnitude (h, 1600.0, deviceRate), c.factor, 1e-4 * c.factor) << c.gainDb;
    }
}

TEST (Prepare, ClearsHistoryAndKeepsInactiveBandsInactive)
{
    VelmoraEqAudioProcessor reprepared, control;

    for (auto* p : { &reprepared, &control })
    {
        p->prepareToPlay (deviceRate, blockSize);
        setParameter (*p, ParameterIds::lowGain, 12.0f);
        setParameter (*p, ParameterIds::lowFreq, 60.0f); // rings for long

        // A step charges the 60 Hz shelf, which then rings well past the block's end.
        juce::AudioBuffer<float> loud (2, blockSize);
        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (loud.getWritePointer (ch), 0.9f, blockSize);
            process (*p, loud);
        }
    }

    reprepared.prepareToPlay (deviceRate, blockSize);

    auto silenceAfter = [] (VelmoraEqAudioProcessor& p)
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clear (silence.getWritePointer (ch), blockSize);
        process (p, silence);
        return silence.getMagnitude (0, blockSize);
    };

    EXPECT_GT (silenceAfter (control), 1e-3f); // without a prepare the band still rings
    EXPECT_EQ (silenceAfter (reprepared), 0.0f);

    // Only the low band runs after the prepare: the others are still inactive.
    ReferenceChain reference;
    reference.setGain (0, 12.0f);
    reference.setFrequency (0, 60);
    reference.prepare (deviceRate);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    reference.process (silence);

    auto product = SignalHelpers::makeNoise (2, blockSize, 8), expected = product;
    process (reprepared, product);
    reference.process (expected);
    EXPECT_EQ (SignalHelpers::firstBitDifference (product, expected), -1);
}
} // namespace
