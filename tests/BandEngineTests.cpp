// One band's states and the transitions between them, driven directly: inactive,
// at rest in float or precise, gliding, crossfading; and glides that do not depend
// on how the host cuts its blocks.
#include <gtest/gtest.h>

#include "BandEngine.h"
#include "Cookbook.h"
#include "SignalHelpers.h"

#include <vector>

namespace
{
constexpr double rate = 48000.0;

// A mid/side pair to run a band on, with its own input.
struct Pair
{
    explicit Pair (int length, int seed = 3) : buffer (SignalHelpers::makeNoise (2, length, seed, 0.25f)) {}

    juce::AudioBuffer<float> buffer;
};

// Runs `length` samples from `start` through the band in one block, then ends the block.
void runBlock (BandEngine& band, juce::AudioBuffer<float>& buffer, int start, int length)
{
    float* midSide[] = { buffer.getWritePointer (0) + start, buffer.getWritePointer (1) + start };
    band.process (midSide, length);
    band.endBlock();
}

bool restsInFloat (const BandEngine& band) { return band.isAtRest() && ! band.isPrecise(); }

void runAll (BandEngine& band, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        runBlock (band, buffer, start, std::min (blockSize, buffer.getNumSamples() - start));
}

juce::AudioBuffer<float> sine (double frequency, int length, float amplitude = 0.25f)
{
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto x = amplitude * (float) std::sin (2.0 * Cookbook::pi * frequency * i / rate);
        b.setSample (0, i, x);
        b.setSample (1, i, x);
    }
    return b;
}

// The gain of a settled sine on channel 0 over the buffer's last `length` samples, in dB.
double gainDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int length)
{
    double a = 0.0, b = 0.0;
    for (int i = in.getNumSamples() - length; i < in.getNumSamples(); ++i)
    {
        a += (double) in.getSample (0, i) * in.getSample (0, i);
        b += (double) out.getSample (0, i) * out.getSample (0, i);
    }
    return 10.0 * std::log10 (b / a);
}

// The largest third difference of channel 0 over [from, from + length): a high-pass
// (about 18 dB per octave) under which a low tone, even one whose level glides,
// leaves only float rounding, while a step (a click) stands out at its full size.
double largestThirdDifference (const juce::AudioBuffer<float>& b, int from, int length)
{
    double largest = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        const auto d = (double) b.getSample (0, i) - 3.0 * b.getSample (0, i - 1) + 3.0 * b.getSample (0, i - 2) - b.getSample (0, i - 3);
        largest = std::max (largest, std::abs (d));
    }
    return largest;
}

BandEngine preparedBand (int position, int frequency)
{
    BandEngine band (position, frequency);
    band.prepare (rate);
    return band;
}

TEST (BandEngineStates, InactivePassesAudioUnchanged)
{
    auto band = preparedBand (1, 1600);
    Pair pair (1024);
    const auto input = pair.buffer;
    runAll (band, pair.buffer, 256);

    EXPECT_FALSE (band.isActive());
    EXPECT_EQ (SignalHelpers::firstBitDifference (pair.buffer, input), -1);
}

TEST (BandEngineStates, AtOnceComesToRestInTheFormItsDesignNeeds)
{
    // A peak at 1600 Hz keeps float at 48 kHz; a low shelf at 20 Hz does not.
    auto peak = preparedBand (1, 1600);
    peak.setTarget (6.0f, 1600, 0, true);
    EXPECT_TRUE (restsInFloat (peak));

    auto shelf = preparedBand (0, 110);
    shelf.setTarget (9.0f, 20, 0, true);
    EXPECT_TRUE (shelf.isActive());
    EXPECT_FALSE (restsInFloat (shelf));
}

TEST (BandEngineStates, InactiveGlidesUpFromFlatAndComesToRestOnTheDesign)
{
    auto band = preparedBand (1, 1600);
    auto buffer = sine (1600.0, (int) rate);
    const auto input = buffer;

    band.setTarget (12.0f, 1600, 0, false);
    EXPECT_FALSE (restsInFloat (band));
    runAll (band, buffer, 512);

    // It starts from flat: the first samples are the input's, nearly.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1e-3f) << i;

    EXPECT_TRUE (restsInFloat (band));
    EXPECT_NEAR (gainDb (input, buffer, 4800), 12.0, 0.05);
}

// Each way between the two forms, through a glide, on a low tone: no click, and
// the band ends at rest in the form of its new design on its design's gain.
struct FormChange
{
    int fromFrequency, toFrequency;
    bool endsInFloat;
};

class BandEngineFormChanges : public ::testing::TestWithParam<FormChange> {};

TEST_P (BandEngineFormChanges, GlideBetweenTheFormsWithoutAClick)
{
    const auto change = GetParam();
    auto band = preparedBand (0, 110);
    band.setTarget (12.0f, change.fromFrequency, 0, true);
    EXPECT_EQ (restsInFloat (band), ! change.endsInFloat);

    // A low tone: a second at rest, the change, a second to glide and settle.
    constexpr double toneHz = 10.0;
    const auto second = (int) rate;
    auto buffer = sine (toneHz, 2 * second, 0.5f);
    const auto input = buffer;

    for (int start = 0; start < 2 * second; start += 480)
    {
        if (start == second)
            band.setTarget (12.0f, change.toFrequency, 0, false);
        runBlock (band, buffer, start, 480);
    }

    EXPECT_EQ (restsInFloat (band), change.endsInFloat);

    const auto d = Cookbook::cookbook (Cookbook::lowShelf, rate, change.toFrequency, 12.0);
    EXPECT_NEAR (gainDb (input, buffer, second / 2), Cookbook::toDb (Cookbook::magnitude (d, toneHz, rate)), 0.05);

    // What rounding leaves at rest, before and after, bounds what the change leaves.
    const auto atRest = std::max (largestThirdDifference (buffer, second / 2, second / 2),
                                  largestThirdDifference (buffer, 2 * second - second / 4, second / 4));
    EXPECT_LT (largestThirdDifference (buffer, second - 4, second / 2), 2.0 * atRest);
}

INSTANTIATE_TEST_SUITE_P (Table, BandEngineFormChanges,
                          ::testing::Values (FormChange { 20, 200, true }, FormChange { 200, 20, false }));

TEST (BandEngineStates, ACrossfadeRunsBothChannelsThenLeavesTheOldOneAlone)
{
    auto band = preparedBand (2, 6500);
    band.setTarget (12.0f, 6500, 0, true);

    Pair pair ((int) rate / 2);
    const auto input = pair.buffer;
    const auto fade = (int) (BandEngine::crossfadeTime * rate);

    band.setTarget (12.0f, 6500, 1, false);
    EXPECT_FALSE (restsInFloat (band));
    runAll (band, pair.buffer, 100);
    EXPECT_TRUE (restsInFloat (band));
    EXPECT_EQ (band.getChannel(), 1);

    // Mid was filtered at first and is left alone once the fade is over.
    EXPECT_NE (pair.buffer.getSample (0, 10), input.getSample (0, 10));
    for (int i = fade; i < input.getNumSamples(); ++i)
        ASSERT_EQ (pair.buffer.getSample (0, i), input.getSample (0, i)) << i;
    EXPECT_NE (pair.buffer.getSample (1, fade + 10), input.getSample (1, fade + 10));
}

TEST (BandEngineStates, PrepareEndsAGlideAndACrossfadeAtTheirTarget)
{
    auto band = preparedBand (3, 15000);
    band.setTarget (-6.0f, 12000, 0, true);
    band.setTarget (6.0f, 18000, 1, false);
    EXPECT_FALSE (restsInFloat (band));

    band.prepare (rate);
    EXPECT_TRUE (restsInFloat (band));
    EXPECT_EQ (band.getChannel(), 1);
}

//==============================================================================
// The same target changes at the same sample positions, in blocks of every size:
// the same glide, and the same number of designs.
struct TargetChange
{
    int at;
    float gainDb;
    int frequency;
    int channel;
};

const std::vector<TargetChange> automation {
    { 0, 6.0f, 200, 0 },   { 700, -9.0f, 2500, 0 }, { 701, -8.5f, 2400, 0 }, { 702, -8.0f, 2300, 0 },
    { 4000, 3.0f, 900, 1 }, { 4004, 3.5f, 950, 1 },  { 9001, 12.0f, 3000, 1 }, { 20000, -12.0f, 250, 0 },
};

// Adds a change at every 8th sample between 30000 and 40000: continuous automation.
std::vector<TargetChange> changesWithSweep()
{
    auto changes = automation;
    for (int at = 30000; at < 40000; at += 8)
        changes.push_back ({ at, (float) (12.0 * std::sin (at / 900.0)), 200 + (at - 30000) / 5, 0 });
    return changes;
}

std::vector<int> blockSizes (const std::vector<int>& pattern, int total)
{
    std::vector<int> sizes;
    for (int done = 0, i = 0; done < total; ++i)
    {
        sizes.push_back (std::min (pattern[(size_t) i % pattern.size()], total - done));
        done += sizes.back();
    }
    return sizes;
}

struct Run
{
    juce::AudioBuffer<float> output;
    std::uint64_t designs;
};

// Blocks are cut at every change as well, as a host splits them at automation points.
Run runWithChanges (const std::vector<int>& pattern)
{
    const auto changes = changesWithSweep();
    BandEngine band (1, 1600);
    band.prepare (rate);
    const auto designsBefore = band.getDesignCount();

    Run run { SignalHelpers::makeNoise (2, (int) rate, 17, 0.25f), 0 };
    size_t next = 0;

    int position = 0;
    for (const auto size : blockSizes (pattern, run.output.getNumSamples()))
    {
        const auto end = position + size;
        while (position < end)
        {
            while (next < changes.size() && changes[next].at == position)
            {
                const auto& c = changes[next++];
                band.setTarget (c.gainDb, c.frequency, c.channel, false);
            }

            const auto until = next < changes.size() ? std::min (end, changes[next].at) : end;
            runBlock (band, run.output, position, until - position);
            position = until;
        }
    }

    run.designs = band.getDesignCount() - designsBefore;
    return run;
}

TEST (BandEngineGlides, DoNotDependOnTheHostsBlocks)
{
    const auto reference = runWithChanges ({ 512 });

    // Designs at `designRate` a second while gliding: far fewer than samples.
    EXPECT_GT (reference.designs, 100u);
    EXPECT_LT (reference.designs, (std::uint64_t) BandEngine::designRate);

    for (const auto& pattern : std::vector<std::vector<int>> { { 1 }, { 8 }, { 64 }, { 4096 }, { 1, 300, 17, 512, 5, 2048, 64, 333 } })
    {
        const auto run = runWithChanges (pattern);
        EXPECT_EQ (run.designs, reference.designs) << "blocks of " << pattern.front();
        EXPECT_LT (SignalHelpers::rmsDifferenceDb (run.output, reference.output), -90.0) << "blocks of " << pattern.front();
    }
}
} // namespace
