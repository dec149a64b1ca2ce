// What hosts and files may send: a parameter value that is not a number, a NaN or
// an infinite sample, while a band rests, glides or crossfades. A bad parameter
// value is ignored (the band keeps its last finite value); a bad sample is gone
// from the output by the next block; the meters never stay at infinity or NaN.
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "SignalHelpers.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

enum class BandState { atRest, gliding, crossfading };
enum class Event { nanGain, nanFrequency, nanChannel, nanSample, infiniteSample, negativeInfiniteSample };

struct HostileCase
{
    BandState state;
    Event event;
};

std::string nameOf (const HostileCase& c)
{
    const char* states[] = { "AtRest", "Gliding", "Crossfading" };
    const char* events[] = { "NanGain", "NanFrequency", "NanChannel", "NanSample", "InfiniteSample", "NegativeInfiniteSample" };
    return std::string (events[(int) c.event]) + "While" + states[(int) c.state];
}

bool isParameterEvent (Event e) { return e == Event::nanGain || e == Event::nanFrequency || e == Event::nanChannel; }

// Two processors fed the same input in lockstep; only the first meets the event.
class HostileValues : public ::testing::TestWithParam<HostileCase>
{
protected:
    HostileValues()
    {
        // The two low bands set, one of them a precise low shelf at 20 Hz, so that
        // both forms and both channels are in play.
        for (auto* p : { &hit, &twin })
        {
            SignalHelpers::setParameter (*p, ParameterIds::lowGain, 9.0f);
            SignalHelpers::setParameter (*p, ParameterIds::lowFreq, 20.0f);
            SignalHelpers::setParameter (*p, ParameterIds::midLowGain, 6.0f);
            SignalHelpers::setParameter (*p, ParameterIds::midLowMS, 1.0f);
            p->prepareToPlay (rate, blockSize);
        }
    }

    void both (const char* id, float value)
    {
        SignalHelpers::setParameter (hit, id, value);
        SignalHelpers::setParameter (twin, id, value);
    }

    // One block through both; returns the first processor's output.
    juce::AudioBuffer<float> step (int block, int badSample = -1, float badValue = 0.0f)
    {
        auto input = SignalHelpers::makeNoise (2, blockSize, 500 + block, 0.25f);
        juce::AudioBuffer<float> other (input);

        if (badSample >= 0)
            input.setSample (0, badSample, badValue);

        SignalHelpers::process (hit, input);
        SignalHelpers::process (twin, other);
        lastTwin = other;
        return input;
    }

    VelmoraEqAudioProcessor hit, twin;
    juce::AudioBuffer<float> lastTwin;
};

TEST_P (HostileValues, AreSurvived)
{
    const auto [state, event] = GetParam();
    int block = 0;

    for (; block < 20; ++block)
        step (block);

    // Bring both bands into the state: a new gain glides for a fifth of a second,
    // a new channel crossfades for 25 ms (several blocks).
    if (state == BandState::gliding)
    {
        both (ParameterIds::lowGain, -9.0f);
        both (ParameterIds::midLowGain, -6.0f);
    }
    else if (state == BandState::crossfading)
    {
        both (ParameterIds::lowMS, 1.0f);
        both (ParameterIds::midLowMS, 0.0f);
    }
    step (block++);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    if (isParameterEvent (event))
    {
        // A host's normalised value that is no number, straight to the parameter.
        const auto* id = event == Event::nanGain ? ParameterIds::lowGain
                       : event == Event::nanFrequency ? ParameterIds::lowFreq : ParameterIds::lowMS;
        {
            hit.valueTreeState.getParameter (id)->setValueNotifyingHost (nan);

            // Ignored: the band goes on as if nothing had come, to the bit.
            for (int i = 0; i < 100; ++i, ++block)
            {
                const auto output = step (block);
                ASSERT_EQ (SignalHelpers::firstBitDifference (output, lastTwin), -1) << "block " << i << " after the value";
            }

            // And a finite value later is taken as usual.
            both (id, event == Event::nanFrequency ? 50.0f : event == Event::nanChannel ? 0.0f : 3.0f);
        }

        for (int i = 0; i < 100; ++i, ++block)
        {
            const auto output = step (block);
            ASSERT_EQ (SignalHelpers::firstBitDifference (output, lastTwin), -1) << "block " << i << " after a finite value";
        }
        return;
    }

    const auto badValue = event == Event::nanSample ? nan : event == Event::infiniteSample ? infinity : -infinity;
    step (block++, 100, badValue);

    // Finite from the next block on, in every state the bands pass through after it.
    for (int i = 0; i < 100; ++i, ++block)
    {
        const auto output = step (block);
        ASSERT_TRUE (SignalHelpers::isFinite (output)) << "block " << i << " after the sample";
        ASSERT_TRUE (std::isfinite (hit.inputLevel.load()) && std::isfinite (hit.outputLevel.load())) << "block " << i;
    }

    // The meters show no more than full scale for it and come down again: within
    // half a second they are back near the twin's, which follow the same signal.
    EXPECT_LE (hit.inputLevel.load(), 1.0f);
    EXPECT_NEAR (hit.inputLevel.load(), twin.inputLevel.load(), 0.25f * twin.inputLevel.load());
    EXPECT_NEAR (hit.outputLevel.load(), twin.outputLevel.load(), 0.25f * twin.outputLevel.load());
}

std::vector<HostileCase> allCases()
{
    std::vector<HostileCase> cases;
    for (auto state : { BandState::atRest, BandState::gliding, BandState::crossfading })
        for (auto event : { Event::nanGain, Event::nanFrequency, Event::nanChannel, Event::nanSample, Event::infiniteSample,
                            Event::negativeInfiniteSample })
            cases.push_back ({ state, event });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, HostileValues, ::testing::ValuesIn (allCases()),
                          [] (const auto& info) { return nameOf (info.param); });

// A value the engine cannot play, written through the host after a finite one: the
// parameter keeps the finite one, the saved state holds it, and it comes back.
struct RoundTripCase
{
    const char* id;
    float finite;
    float hostile; // normalised, as a host sends it
};

class HostileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P (HostileRoundTrip, TheSavedStateHoldsWhatPlays)
{
    const auto& c = GetParam();
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    SignalHelpers::setParameter (processor, c.id, c.finite);
    auto* parameter = processor.valueTreeState.getParameter (c.id);
    const auto normalised = parameter->getValue();

    parameter->setValueNotifyingHost (c.hostile);
    EXPECT_EQ (parameter->getValue(), normalised);

    auto buffer = SignalHelpers::makeNoise (2, blockSize, 1, 0.25f);
    SignalHelpers::process (processor, buffer);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The envelope around the XML is binary: search its bytes, not a string made of them.
    std::string text (static_cast<const char*> (saved.getData()), saved.getSize());
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    EXPECT_EQ (text.find ("nan"), std::string::npos) << text;
    EXPECT_EQ (text.find ("inf"), std::string::npos) << text;

    VelmoraEqAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reloaded.valueTreeState.getRawParameterValue (c.id)->load(), c.finite);
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue (c.id)->load(), c.finite);
}

std::vector<RoundTripCase> roundTripCases()
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    std::vector<RoundTripCase> cases;
    for (const auto& [id, finite] : { std::pair { ParameterIds::lowGain, 5.5f }, std::pair { ParameterIds::midHighFreq, 4321.0f },
                                      std::pair { ParameterIds::highMS, 1.0f } })
        for (auto hostile : { nan, infinity, -infinity })
            cases.push_back ({ id, finite, hostile });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, HostileRoundTrip, ::testing::ValuesIn (roundTripCases()),
                          [] (const auto& info)
                          {
                              const auto v = info.param.hostile;
                              return std::string (info.param.id) + (std::isnan (v) ? "Nan" : v > 0 ? "Infinity" : "NegativeInfinity");
                          });
} // namespace

namespace
{
// Rates and block sizes no host should give prepareToPlay. At a rate the processor
// cannot run at, audio passes unchanged until a usable prepare, and the meters go on
// falling; block sizes, given or met, change nothing. Never a NaN, an assertion
// (they fail the test in the sanitizer build) or a loop without end.
struct PrepareCase
{
    const char* name;
    double rate;
    int blockSize;
};

class HostilePrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P (HostilePrepare, NeverBreaksAndPassesAudioUntilAUsableRate)
{
    const auto& c = GetParam();
    const auto usable = std::isfinite (c.rate) && c.rate >= 1000.0 && c.rate <= 768000.0;

    VelmoraEqAudioProcessor processor;
    SignalHelpers::setParameter (processor, ParameterIds::lowGain, 9.0f);
    SignalHelpers::setParameter (processor, ParameterIds::lowFreq, 20.0f);
    SignalHelpers::setParameter (processor, ParameterIds::midLowGain, 6.0f);
    SignalHelpers::setParameter (processor, ParameterIds::midLowMS, 1.0f);
    SignalHelpers::setParameter (processor, ParameterIds::highGain, -12.0f);
    processor.prepareToPlay (c.rate, c.blockSize);

    float loudest = 0.0f;
    for (int size : { 0, 1, 4096, 0, 3, 4096 })
    {
        auto buffer = SignalHelpers::makeNoise (2, size, size + 7, 0.5f);
        const auto input = buffer;
        loudest = std::max (loudest, input.getMagnitude (0, size));
        SignalHelpers::process (processor, buffer);

        ASSERT_TRUE (SignalHelpers::isFinite (buffer)) << size;
        if (! usable)
            ASSERT_EQ (SignalHelpers::firstBitDifference (buffer, input), -1) << size;
        else if (size == 4096)
            ASSERT_NE (SignalHelpers::firstBitDifference (buffer, input), -1) << "the bands do not filter";

        for (const auto level : { processor.inputLevel.load(), processor.outputLevel.load() })
            ASSERT_TRUE (std::isfinite (level) && level >= 0.0f && level <= (usable ? 4.0f : 1.0f) * loudest) << level;
    }

    // Silence: the meters fall.
    const auto before = processor.inputLevel.load();
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    silence.setSample (0, 0, 0.0f);
    SignalHelpers::process (processor, silence);
    EXPECT_LT (processor.inputLevel.load(), before);

    // A usable prepare later: the bands filter again.
    processor.prepareToPlay (48000.0, 512);
    auto buffer = SignalHelpers::makeNoise (2, 512, 1, 0.5f);
    const auto input = buffer;
    SignalHelpers::process (processor, buffer);
    EXPECT_NE (SignalHelpers::firstBitDifference (buffer, input), -1);
}

const auto nan = std::numeric_limits<double>::quiet_NaN();
const auto infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P (Table, HostilePrepare,
                          ::testing::Values (PrepareCase { "ZeroRate", 0.0, 512 }, PrepareCase { "NegativeRate", -48000.0, 512 },
                                             PrepareCase { "NanRate", nan, 512 }, PrepareCase { "InfiniteRate", infinity, 512 },
                                             PrepareCase { "NegativeInfiniteRate", -infinity, 512 },
                                             PrepareCase { "FourHertz", 4.0, 512 }, PrepareCase { "Below1kHz", 999.0, 512 },
                                             PrepareCase { "Above768kHz", 768001.0, 512 }, PrepareCase { "HugeRate", 1e300, 512 },
                                             PrepareCase { "Lowest", 1000.0, 512 }, PrepareCase { "Highest", 768000.0, 512 },
                                             PrepareCase { "ZeroBlock", 48000.0, 0 }, PrepareCase { "NegativeBlock", 48000.0, -1 },
                                             PrepareCase { "MostNegativeBlock", 44100.0, std::numeric_limits<int>::min() },
                                             PrepareCase { "ZeroRateZeroBlock", 0.0, 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
