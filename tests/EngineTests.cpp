// The audio path against the reference chain: bit for bit at rest, and close to it
// once a glide has had time to settle.
#include <gtest/gtest.h>

#include "FloatDesignDeviation.h"
#include "MirroredProcessor.h"
#include "ParameterIds.h"
#include "SignalHelpers.h"

#include <numeric>
#include <vector>

namespace
{
using namespace SignalHelpers;

struct BandChoice
{
    int band;
    float gainDb;
    int frequency; // 0 leaves the frequency as it is
    int channel;
};

void applyChoices (VelmoraEqAudioProcessor& processor, const std::vector<BandChoice>& choices)
{
    for (const auto& c : choices)
    {
        const auto& ids = ParameterIds::bandParameterIds[(size_t) c.band];
        setParameter (processor, ids.gain, c.gainDb);
        if (c.frequency > 0)
            setParameter (processor, ids.freq, (float) c.frequency);
        setParameter (processor, ids.ms, (float) c.channel);
    }
}

// Settings worth covering on their own; every mix of channels is added below.
const std::vector<std::vector<BandChoice>> settingsTable {
    {},
    { { 1, 12.0f, 1600, 0 } },
    { { 0, -12.0f, 20, 1 } },
    { { 0, 12.0f, 200, 0 }, { 3, -12.0f, 20000, 0 } },
    { { 2, 7.25f, 3000, 1 }, { 3, 12.0f, 10000, 1 } },
    { { 0, 0.0f, 0, 1 } }, // a mid/side change alone activates the band at 0 dB
    { { 0, 3.0f, 55, 0 }, { 1, -4.5f, 777, 1 }, { 2, 11.0f, 9999, 0 }, { 3, -0.5f, 12345, 1 } },
};

std::vector<std::vector<BandChoice>> allCases()
{
    auto cases = settingsTable;

    for (int mix = 0; mix < 16; ++mix)
    {
        std::vector<BandChoice> choice;
        for (int band = 0; band < 4; ++band)
            choice.push_back (band == 0 ? BandChoice { 0, 12.0f, 200, mix & 1 }
                                        : BandChoice { band, band % 2 == 0 ? 6.0f : -5.0f, 0, (mix >> band) & 1 });
        cases.push_back (choice);
    }

    return cases;
}

// Block sizes to cut the signal into; a single 0 stands for a varying sequence.
using Schedule = std::vector<int>;

std::vector<int> blockSizesFor (const Schedule& schedule, int total)
{
    const Schedule varying { 1, 300, 17, 512, 0, 2048, 5, 64, 333, 1000 };
    const auto& pattern = schedule == Schedule { 0 } ? varying : schedule;

    std::vector<int> sizes;
    for (int done = 0, i = 0; done < total; ++i)
    {
        const auto size = std::min (pattern[(size_t) i % pattern.size()], total - done);
        sizes.push_back (size);
        done += size;
    }
    return sizes;
}

void processInBlocks (MirroredProcessor& processor, juce::AudioBuffer<float>& product,
                      juce::AudioBuffer<float>& reference, const std::vector<int>& sizes)
{
    int start = 0;
    for (auto size : sizes)
    {
        juce::AudioBuffer<float> p (product.getArrayOfWritePointers(), 2, start, size);
        juce::AudioBuffer<float> r (reference.getArrayOfWritePointers(), 2, start, size);
        process (processor, p);
        processor.reference.process (r);
        start += size;
    }
}

// The framework's float design of every band the choices set holds the equaliser's
// tolerance with room to spare at this rate: the band keeps float, and its bits.
bool keepsFloat (const std::vector<BandChoice>& choices, double rate)
{
    for (const auto& c : choices)
    {
        const auto& freqRow = ParameterIds::parameterTable[(size_t) c.band * 3 + 2];
        const auto frequency = c.frequency > 0 ? c.frequency : (int) freqRow.defaultValue;
        if (FloatDesignDeviation::deviationDb (c.band, rate, frequency, c.gainDb) > FloatDesignDeviation::keepsFloatBelowDb)
            return false;
    }
    return true;
}

using BitCase = std::tuple<double, Schedule>;

class BitIdentity : public ::testing::TestWithParam<BitCase> {};

TEST_P (BitIdentity, OutputIsTheReferenceChainsBitForBit)
{
    const auto& [rate, schedule] = GetParam();
    constexpr int length = 6000;
    const auto input = makeNoise (2, length, 11);
    const auto cases = allCases();

    int compared = 0;

    for (size_t index = 0; index < cases.size(); ++index)
    {
        // Settings that float cannot hold run in double (the precision tests).
        if (! keepsFloat (cases[index], rate))
            continue;

        ++compared;

        // Half the cases set before the first prepare, half between prepare and the first block.
        const auto before = index % 2 == 0;
        MirroredProcessor processor;

        if (before)
            applyChoices (processor, cases[index]);
        processor.prepareBoth (rate, 512);
        if (! before)
            applyChoices (processor, cases[index]);

        auto product = input, reference = input;
        processInBlocks (processor, product, reference, blockSizesFor (schedule, length));

        ASSERT_EQ (firstBitDifference (product, reference), -1)
            << "case " << index << (before ? ", set before prepare" : ", set after prepare");
    }

    EXPECT_GE (compared, (int) cases.size() - 3);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, BitIdentity,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                                              ::testing::Values (Schedule { 1 }, Schedule { 7 }, Schedule { 64 },
                                                                 Schedule { 512 }, Schedule { 4096 }, Schedule { 0 })),
                          [] (const auto& testInfo)
                          {
                              const auto& schedule = std::get<1> (testInfo.param);
                              return std::to_string ((int) std::get<0> (testInfo.param)) + "Hz"
                                     + (schedule == Schedule { 0 } ? std::string ("Varying") : "Blocks" + std::to_string (schedule[0]));
                          });

TEST (BitIdentity, StateRestoredBetweenPrepareAndFirstBlockDoesNotGlide)
{
    MirroredProcessor source;
    applyChoices (source, settingsTable.back());
    juce::MemoryBlock state;
    source.getStateInformation (state);

    MirroredProcessor processor;
    processor.prepareBoth (48000.0, 512);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    auto product = makeNoise (2, 4096, 5), reference = product;
    processInBlocks (processor, product, reference, { 512, 512, 1024, 2048 });
    EXPECT_EQ (firstBitDifference (product, reference), -1);
}

TEST (BitIdentity, EveryPrepareStartsAgainAtTheTargetAtTheNewRate)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    applyChoices (processor, { { 0, -6.0f, 0, 0 }, { 3, 0.0f, 12000, 1 } });

    for (double rate : { 96000.0, 8000.0, 192000.0, 44100.0 })
    {
        // As a new processor with the same values, prepared at this rate, sounds.
        VelmoraEqAudioProcessor fresh;
        copyParameterValues (processor, fresh);
        fresh.prepareToPlay (rate, 512);
        processor.prepareToPlay (rate, 512);

        auto product = makeNoise (2, 3000, (int) rate), expected = product;
        for (auto* p : { &product, &expected })
        {
            juce::AudioBuffer<float> first (p->getArrayOfWritePointers(), 2, 0, 1000), rest (p->getArrayOfWritePointers(), 2, 1000, 2000);
            auto& subject = p == &product ? processor : fresh;
            process (subject, first);
            process (subject, rest);
        }
        ASSERT_EQ (firstBitDifference (product, expected), -1) << rate;

        // A change while running glides; the next prepare ends the glide at the target.
        applyChoices (processor, { { 0, (float) (rate / 20000.0), 0, 0 } });
    }
}

//==============================================================================
// After changes stop, the output converges on the reference at the final settings.
struct Move
{
    int block; // changes happen at the start of this block
    std::vector<BandChoice> choices;
};

struct SettleCase
{
    const char* name;
    std::vector<BandChoice> start;
    std::vector<Move> moves;
};

const SettleCase settleCases[] = {
    { "GainJump", { { 1, 0.0f, 1000, 0 } }, { { 3, { { 1, 12.0f, 0, 0 } } } } },
    { "FrequencySweep", { { 1, 12.0f, 200, 0 } },
      { { 2, { { 1, 12.0f, 700, 0 } } }, { 3, { { 1, 12.0f, 1500, 0 } } }, { 4, { { 1, 12.0f, 3000, 0 } } } } },
    { "LowShelfTo20Hz", { { 0, 12.0f, 200, 0 } }, { { 2, { { 0, -12.0f, 20, 0 } } } } },
    { "SwitchToSideAndBack", { { 2, 9.0f, 5000, 0 } },
      { { 2, { { 2, 9.0f, 0, 1 } } }, { 3, { { 2, 9.0f, 0, 0 } } }, { 10, { { 2, 9.0f, 0, 1 } } } } },
    { "AllBandsEverywhere", {},
      { { 1, { { 0, 12.0f, 30, 1 }, { 1, -12.0f, 3000, 0 }, { 2, 12.0f, 3000, 1 }, { 3, -12.0f, 10000, 0 } } },
        { 2, { { 0, -7.0f, 150, 0 }, { 1, 5.0f, 250, 1 } } } } },
};

class Settling : public ::testing::TestWithParam<SettleCase> {};

TEST_P (Settling, OneSecondAfterTheLastChangeTheOutputIsWithin70DbOfTheReference)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    const auto lastMove = c.moves.back().block;
    const auto compareFrom = lastMove + 100; // one second of 480-frame blocks
    const auto numBlocks = compareFrom + 20;

    VelmoraEqAudioProcessor processor;
    applyChoices (processor, c.start);
    processor.prepareToPlay (rate, blockSize);

    // A processor at rest on the final settings from the start.
    VelmoraEqAudioProcessor reference;
    applyChoices (reference, c.start);
    for (const auto& move : c.moves)
        applyChoices (reference, move.choices);
    reference.prepareToPlay (rate, blockSize);

    const auto input = makeNoise (2, blockSize * numBlocks, 3, 0.25f);
    juce::AudioBuffer<float> product (2, blockSize * 20), expected (2, blockSize * 20);

    for (int block = 0; block < numBlocks; ++block)
    {
        for (const auto& move : c.moves)
            if (move.block == block)
                applyChoices (processor, move.choices);

        juce::AudioBuffer<float> p (2, blockSize), r (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
        {
            p.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
            r.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
        }

        process (processor, p);
        process (reference, r);

        if (block >= compareFrom)
            for (int ch = 0; ch < 2; ++ch)
            {
                product.copyFrom (ch, (block - compareFrom) * blockSize, p, ch, 0, blockSize);
                expected.copyFrom (ch, (block - compareFrom) * blockSize, r, ch, 0, blockSize);
            }
    }

    // Float rounding alone keeps two runs of a 20 Hz shelf from different histories
    // some 67 dB apart at the worst sample, however long they run: the test holds
    // the difference's RMS to -70 dB and its worst sample to -60 dB.
    EXPECT_LT (rmsDifferenceDb (product, expected), -70.0);
    EXPECT_LT (differenceDb (product, expected), -60.0);
}

INSTANTIATE_TEST_SUITE_P (Changes, Settling, ::testing::ValuesIn (settleCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace

namespace
{
//==============================================================================
// Automation through the parameters at fixed sample positions, the host's blocks cut
// at every change and otherwise to each size: the output is the same as in blocks
// of 512, to within rounding.
struct Automation
{
    int at;
    const char* id;
    float value;
};

std::vector<Automation> automationLane()
{
    std::vector<Automation> lane { { 0, ParameterIds::lowGain, 6.0f },       { 0, ParameterIds::midLowGain, -4.0f },
                                   { 1500, ParameterIds::lowFreq, 45.0f },    { 1501, ParameterIds::midLowMS, 1.0f },
                                   { 6000, ParameterIds::highGain, 9.0f },    { 6003, ParameterIds::highFreq, 11000.0f },
                                   { 15000, ParameterIds::lowMS, 1.0f },      { 15000, ParameterIds::lowGain, -12.0f } };

    // A knob swept with a value every 8 frames, as a host sends automation.
    for (int at = 20000; at < 30000; at += 8)
        lane.push_back ({ at, ParameterIds::midHighGain, (float) (12.0 * std::sin (at / 700.0)) });

    return lane;
}

juce::AudioBuffer<float> renderWithAutomation (const std::vector<int>& pattern)
{
    const auto lane = automationLane();
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 4096);

    auto buffer = makeNoise (2, 48000, 31, 0.25f);
    size_t next = 0;
    int position = 0;

    for (const auto size : blockSizesFor (pattern, buffer.getNumSamples()))
    {
        const auto end = position + size;
        while (position < end)
        {
            while (next < lane.size() && lane[next].at == position)
                setParameter (processor, lane[next].id, lane[next].value), ++next;

            const auto until = next < lane.size() ? std::min (end, lane[next].at) : end;
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, position, until - position);
            process (processor, block);
            position = until;
        }
    }

    return buffer;
}

TEST (BlockPartitions, AutomationSoundsTheSameInBlocksOfEverySize)
{
    const auto reference = renderWithAutomation ({ 512 });

    for (const auto& pattern : std::vector<Schedule> { { 1 }, { 8 }, { 64 }, { 4096 }, { 0 } })
        EXPECT_LT (rmsDifferenceDb (renderWithAutomation (pattern), reference), -90.0)
            << (pattern == Schedule { 0 } ? std::string ("uneven blocks") : "blocks of " + std::to_string (pattern[0]));
}
} // namespace
