// Parameters changed from two threads at once while audio runs: nothing is lost or
// torn, and once the writers stop every band runs the values its parameters store.
// The audio thread writes one band's parameters itself, as a host's automation
// does, while the message thread writes every parameter, that band's included.
// Built with ThreadSanitizer as well, where it must report nothing.
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "SignalHelpers.h"

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

float randomValue (juce::Random& random, const ParameterIds::ParameterSpec& row)
{
    return row.minimum + random.nextFloat() * (row.maximum - row.minimum);
}

TEST (Stress, WritersOnTheAudioAndMessageThreadsLeaveTheStoredValuesInForce)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    const auto& automated = ParameterIds::bandParameterIds[1];
    std::atomic<bool> automating { true }, stop { false };
    std::atomic<bool> finiteAndBounded { true };
    std::atomic<int> blocksAfterAutomation { 0 };

    // The audio thread: automation of band 2 before each block, then the block.
    std::thread audio ([&]
    {
        const auto input = SignalHelpers::makeNoise (2, blockSize, 21, 0.25f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            if (automating.load())
            {
                SignalHelpers::setParameter (processor, automated.gain, randomValue (random, ParameterIds::parameterTable[3]));
                SignalHelpers::setParameter (processor, automated.freq, randomValue (random, ParameterIds::parameterTable[5]));
                SignalHelpers::setParameter (processor, automated.ms, (float) random.nextInt (2));
            }
            else
            {
                ++blocksAfterAutomation;
            }

            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);

            // Four +12 dB bands in series can amplify 16 times at most, whatever the history.
            const auto peak = buffer.getMagnitude (0, blockSize);
            if (! std::isfinite (peak) || peak > 0.25f * 64.0f)
                finiteAndBounded = false;
        }
    });

    // The message thread moves every parameter as the editor would, the automated
    // band's most often.
    juce::Random random (8);
    for (int i = 0; i < 3000; ++i)
    {
        const auto index = i % 2 == 0 ? (size_t) random.nextInt (12) : (size_t) (3 + random.nextInt (3));
        const auto& row = ParameterIds::parameterTable[index];
        SignalHelpers::setParameter (processor, row.id, randomValue (random, row));
    }

    automating = false;

    while (blocksAfterAutomation.load() < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_TRUE (finiteAndBounded.load());

    // A new processor set to the stored values runs them from the start.
    VelmoraEqAudioProcessor expected;
    SignalHelpers::copyParameterValues (processor, expected);
    expected.prepareToPlay (rate, blockSize);

    // A second for the glides and crossfades to settle, then a comparison. A band left
    // on other values would differ by tens of dB; float rounding alone keeps two
    // histories of a low shelf near 20 Hz up to about 68 dB apart, so -60 dB.
    constexpr int settleBlocks = 200, compareBlocks = 40;
    juce::AudioBuffer<float> product (2, blockSize * compareBlocks), reference (2, blockSize * compareBlocks);

    for (int block = 0; block < settleBlocks + compareBlocks; ++block)
    {
        const auto input = SignalHelpers::makeNoise (2, blockSize, 1000 + block, 0.25f);
        juce::AudioBuffer<float> p (input), r (input);
        SignalHelpers::process (processor, p);
        SignalHelpers::process (expected, r);

        if (block >= settleBlocks)
            for (int ch = 0; ch < 2; ++ch)
            {
                product.copyFrom (ch, (block - settleBlocks) * blockSize, p, ch, 0, blockSize);
                reference.copyFrom (ch, (block - settleBlocks) * blockSize, r, ch, 0, blockSize);
            }
    }

    EXPECT_LT (SignalHelpers::rmsDifferenceDb (product, reference), -60.0);
}
} // namespace
