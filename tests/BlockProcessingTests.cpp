/*
 * Runs samples through the mid/side transform, the level follower and the whole processor, and
 * checks the audio and the meter readings that come back. The transform and the follower are
 * called directly; the processor tests prepare a processor, set parameters where needed, pass
 * blocks through the process helper and then read inputLevel and outputLevel. The meters hold
 * their level between blocks, so a reading depends on earlier blocks as well as the last one.
 * Several results are compared exactly, which fixes the order and precision of the arithmetic too.
 */
#include <gtest/gtest.h>

#include "LevelFollower.h"
#include "MidSide.h"
#include "PluginProcessor.h"

#include <cmath>
#include <limits>
#include <string>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;

// The seed fixes the samples, so a failure repeats. Channels are filled one after another from one
// generator and therefore differ, and the scaling maps the generator's 0 to 1 onto -1 to just
// below 1.
juce::AudioBuffer<float> makeStereoNoise (int numSamples, int seed, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

void process (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

TEST (MidSide, ConvertsWithDoubleDivisionBySqrtTwo)
{
    struct Case { float left, right; };
    const Case cases[] = { { 1.0f, 0.0f }, { 0.5f, 0.5f }, { 0.3f, -0.3f }, { -0.75f, 0.125f }, { 1e-7f, 3e-7f } };

    for (const auto& c : cases)
    {
        // The transform works in place: the two variables enter as left and right and leave as mid
        // and side.
        float mid = c.left, side = c.right;
        transformMidSide (&mid, &side, 1);

        // The sum is rounded to float first, then divided in double and rounded again. Dividing in
        // float, or multiplying by a reciprocal, could change the last bit and fail the exact
        // comparison.
        const auto expectedMid = (float) ((double) (c.left + c.right) / 1.4142135623730951);
        const auto expectedSide = (float) ((double) (c.left - c.right) / 1.4142135623730951);
        EXPECT_EQ (mid, expectedMid) << c.left << ", " << c.right;
        EXPECT_EQ (side, expectedSide) << c.left << ", " << c.right;
    }
}

TEST (MidSide, IdenticalChannelsHaveNoSideAndOppositeChannelsNoMid)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        const auto x = (float) std::sin (0.1 * i);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    // The copy must be taken before the transform overwrites the buffer. Negating its second
    // channel gives right = -left.
    auto opposite = buffer;
    juce::FloatVectorOperations::negate (opposite.getWritePointer (1), opposite.getReadPointer (1), 64);

    transformMidSide (buffer);
    transformMidSide (opposite);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (buffer.getSample (1, i), 0.0f);
        // With both channels at x, mid is 2x / sqrt(2), which is sqrt(2) times x. The zeros above
        // and below are exact because equal floats cancel without rounding.
        EXPECT_NEAR (buffer.getSample (0, i), std::sqrt (2.0) * std::sin (0.1 * i), 1e-6);
        EXPECT_EQ (opposite.getSample (0, i), 0.0f);
    }
}

TEST (BlockProcessing, FreshProcessorReturnsInputWithinErrorOfTwoConversions)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    const auto input = makeStereoNoise (512, 1);
    auto buffer = input;
    process (processor, buffer);

    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            worst = std::max (worst, std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));

    // About 4.8e-7. With no band set, only the rounding of the conversion to mid/side and back may
    // separate output from input.
    EXPECT_LT (worst, 4.0f * std::numeric_limits<float>::epsilon());
    EXPECT_GT (processor.inputLevel.load(), 0.9f);
    EXPECT_NEAR (processor.outputLevel.load(), processor.inputLevel.load(), 1e-6f);
}

TEST (BlockProcessing, InputLevelIsMeasuredBeforeAndOutputLevelAfterTheFilters)
{
    VelmoraEqAudioProcessor processor;
    // Set before the prepare, so the block starts at the full gain instead of gliding towards it.
    processor.valueTreeState.getParameter ("midLowGain")->setValueNotifyingHost (1.0f); // +12 dB at 1600 Hz
    processor.prepareToPlay (48000.0, 4800);

    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < 4800; ++i)
    {
        // A period is 30 samples, so the crest falls between two of them and the largest sample is
        // about 0.09945, still within the 1e-3 allowed for the input level.
        const auto x = 0.1f * (float) std::sin (2.0 * pi * 1600.0 * i / 48000.0);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    process (processor, buffer);
    EXPECT_NEAR (processor.inputLevel.load(), 0.1f, 1e-3f);
    // +12 dB is a factor of about 3.98, so roughly 0.398 is expected. The block lasts 160 periods,
    // which leaves the filter time to settle.
    EXPECT_NEAR (processor.outputLevel.load(), 0.1f * std::pow (10.0f, 12.0f / 20.0f), 0.02f);
}

class FollowerRates : public ::testing::TestWithParam<double> {};

TEST_P (FollowerRates, HalvesTheLevelEveryFifthOfASecond)
{
    const auto rate = GetParam();
    LevelFollower follower;
    follower.prepare (rate);

    // At 48 kHz this is 9600 samples. The tight tolerance needs a factor held in double: float
    // rounding near 1 could be off by 3e-8, which over the 76800 samples at 384 kHz grows to an
    // error of about 1e-3.
    EXPECT_NEAR (std::pow (follower.decayPerSample, 0.2 * rate), 0.5, 1e-7);
    EXPECT_EQ (follower.level, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, FollowerRates, ::testing::Values (8000.0, 44100.0, 48000.0, 384000.0));

TEST (LevelFollower, NewPeakReplacesHeldLevelWithinTheBlock)
{
    LevelFollower follower;
    follower.prepare (48000.0);

    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    buffer.setSample (0, 10, 0.25f);
    // The peak comes back undiminished although 469 silent samples follow it: the fall applies to
    // a level held from earlier blocks, not to a peak found in this one.
    EXPECT_EQ (follower.process (buffer), 0.25f);

    buffer.clear();
    buffer.setSample (1, 479, -0.75f); // a peak on the last sample of the right channel
    EXPECT_EQ (follower.process (buffer), 0.75f);

    // A smaller peak does not pull the held level down faster than the fall.
    buffer.clear();
    buffer.setSample (0, 0, 0.1f);
    // The result is the larger of the block's peak and the fallen level. 480 samples are a
    // twentieth of the 9600 that halve it, so 0.75 falls to about 0.724, well above 0.1.
    EXPECT_FLOAT_EQ (follower.process (buffer), (float) (0.75 * std::pow (follower.decayPerSample, 480)));
}

// The meters of a processor fed a full-scale click and then 0.2 s of silence, in
// host blocks of the given size: they read half scale, whatever the size.
class MeterFall : public ::testing::TestWithParam<int> {};

TEST_P (MeterFall, HalvesEveryFifthOfASecondWhateverTheBlocks)
{
    const auto blockSize = GetParam();
    constexpr double rate = 48000.0;
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    // A block of one sample, so none of the fall has happened when the silence begins.
    juce::AudioBuffer<float> click (2, 1);
    click.setSample (0, 0, 1.0f);
    click.setSample (1, 0, 1.0f);
    process (processor, click);
    ASSERT_EQ (processor.inputLevel.load(), 1.0f);

    const auto silence = (int) (0.2 * rate);
    for (int done = 0; done < silence; done += blockSize)
    {
        // The last block is cut to what remains, so exactly 9600 samples pass: size 4096 gives
        // 4096, 4096 and 1408. A full last block would let the meters fall too far.
        juce::AudioBuffer<float> block (2, std::min (blockSize, silence - done));
        block.clear();
        block.setSample (0, 0, 0.0f); // silence, not a buffer marked clear
        process (processor, block);
    }

    // The tolerance leaves room for rounding that builds up over as many as 9600 blocks of one
    // sample.
    EXPECT_NEAR (processor.inputLevel.load(), 0.5f, 1e-4f);
    EXPECT_NEAR (processor.outputLevel.load(), 0.5f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, MeterFall, ::testing::Values (1, 64, 4096));

TEST (LevelFollower, BeforePrepareTheLevelFallsAtTheFrameworksDefaultRate)
{
    // Deliberately not prepared, so the fall has to come from the follower's initial state.
    LevelFollower follower;
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    follower.process (buffer);

    // This buffer is marked clear, yet its length still counts towards the fall: 0.2 s at the
    // default rate takes 0.5 to 0.25.
    juce::AudioBuffer<float> silence (2, (int) (0.2 * LevelFollower::rateBeforePrepare));
    silence.clear();
    EXPECT_NEAR (follower.process (silence), 0.25f, 1e-5f);
}

TEST (LevelFollower, BufferMarkedClearMeasuresZero)
{
    LevelFollower follower;
    follower.prepare (48000.0);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.setSample (0, 0, 0.9f);
    buffer.clear(); // marks it clear
    ASSERT_TRUE (buffer.hasBeenCleared());
    // Zero is expected because the follower is new and holds nothing; after an earlier peak the
    // held level would show instead.
    EXPECT_EQ (follower.process (buffer), 0.0f);
}

TEST (BlockProcessing, ClearBufferPassesThroughAsSilence)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    // Raising a band puts a filter in the path, so the silence is checked with more than the two
    // conversions running.
    processor.valueTreeState.getParameter ("lowGain")->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    process (processor, buffer);

    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (BlockProcessing, ExtraChannelsAreMeasuredButUntouched)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.valueTreeState.getParameter ("lowGain")->setValueNotifyingHost (1.0f);

    auto buffer = makeStereoNoise (256, 7, 3);
    // The pair is turned down so that, even with the low band raised, it stays below the 0.9 in
    // the third channel. Both meters can then read 0.9 only from that channel.
    buffer.applyGain (0, 0, 256, 0.1f);
    buffer.applyGain (1, 0, 256, 0.1f);
    buffer.clear (2, 0, 256);
    buffer.setSample (2, 100, 0.9f);
    // A full copy, taken before processing overwrites the buffer.
    const auto third = juce::AudioBuffer<float> (buffer);

    process (processor, buffer);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (2, i), third.getSample (2, i));

    EXPECT_FLOAT_EQ (processor.inputLevel.load(), 0.9f);
    EXPECT_FLOAT_EQ (processor.outputLevel.load(), 0.9f);
}

TEST (BlockProcessing, MonoBufferIsLeftUntouchedButMeasured)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    // The raised band would alter the samples if a single channel were filtered, so the exact
    // comparison below shows that it is not.
    processor.valueTreeState.getParameter ("lowGain")->setValueNotifyingHost (1.0f);

    auto buffer = makeStereoNoise (128, 3, 1);
    const auto original = buffer;
    process (processor, buffer);

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));

    // Exact equality holds because this is the first block: no earlier level competes with its
    // peak.
    EXPECT_EQ (processor.inputLevel.load(), original.getMagnitude (0, 128));
    EXPECT_EQ (processor.outputLevel.load(), original.getMagnitude (0, 128));
}

TEST (BlockProcessing, EmptyBufferIsHarmless)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    // Two kinds of empty: no channels at all, and two channels without samples. Neither may
    // disturb the meters, which stay at their starting zero.
    juce::AudioBuffer<float> none (0, 0), stereoEmpty (2, 0);
    process (processor, none);
    process (processor, stereoEmpty);
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
}

#if defined(__SSE__)
TEST (BlockProcessing, FlushesDenormalsDuringTheBlockOnly)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 16);
    const auto before = _mm_getcsr();
    // These are the flush-to-zero and denormals-are-zero bits. Both must be off at the start, or
    // the test could not tell whether the processor switched them on.
    ASSERT_EQ (before & 0x8040u, 0u);

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    buffer.setSample (0, 0, 1e-39f); // subnormal
    process (processor, buffer);

    // The whole register is compared, including the sticky status flags that float arithmetic
    // sets, so avoid adding arithmetic between the two readings.
    EXPECT_EQ (_mm_getcsr(), before);
    // The comparison itself runs with the bits off again, so a subnormal level kept by the meter
    // would count as nonzero and fail.
    EXPECT_EQ (processor.inputLevel.load(), 0.0f) << "the subnormal input is read as zero inside the block";
}
#endif
} // namespace

namespace
{
// A sample that is no number or infinite, at any position of any channel, shows on
// both meters as full scale in its block, on every path through the processor.
struct BadSampleCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    int numChannels; // 2: the equaliser's pair; 3: the pair and one more; 1: measured only
    float value;
};

class MeterSeesBadSamples : public ::testing::TestWithParam<BadSampleCase> {};

// Every position is tried because comparisons with NaN are false: a running maximum can keep or
// lose it depending on where it falls and on the order of the operands.
TEST_P (MeterSeesBadSamples, AtEveryPosition)
{
    const auto& c = GetParam();
    constexpr int blockSize = 128;
    // One processor takes all the blocks without another prepare, so whatever state a bad block
    // leaves is there when the next one starts.
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    processor.valueTreeState.getParameter ("midLowGain")->setValueNotifyingHost (0.8f);

    int block = 0;
    for (int channel = 0; channel < c.numChannels; ++channel)
    {
        for (int position = 0; position < blockSize; ++position)
        {
            auto buffer = makeStereoNoise (blockSize, ++block, c.numChannels);
            // Ordinary input samples stay within 0.25, and a full-scale level held over 128
            // samples falls to about 0.991. An input reading of exactly 1 must therefore come from
            // this block's bad sample.
            buffer.applyGain (0.25f);
            buffer.setSample (channel, position, c.value);
            process (processor, buffer);

            // The level held from the block before has fallen below full scale by now.
            ASSERT_EQ (processor.inputLevel.load(), 1.0f) << "channel " << channel << ", position " << position;
            ASSERT_EQ (processor.outputLevel.load(), 1.0f) << "channel " << channel << ", position " << position;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, MeterSeesBadSamples,
                          ::testing::Values (BadSampleCase { "NanInThePair", 2, std::numeric_limits<float>::quiet_NaN() },
                                             BadSampleCase { "InfinityInThePair", 2, std::numeric_limits<float>::infinity() },
                                             BadSampleCase { "NegativeInfinityInThePair", 2, -std::numeric_limits<float>::infinity() },
                                             BadSampleCase { "NanBesideThePair", 3, std::numeric_limits<float>::quiet_NaN() },
                                             BadSampleCase { "NanInMono", 1, std::numeric_limits<float>::quiet_NaN() }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
