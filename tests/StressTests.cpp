// Parameters changed from several threads at once while audio runs: nothing is
// lost or torn, and once the writers stop every band runs the design of its
// latest values. Built with ThreadSanitizer as well, where it must report nothing.
#include <gtest/gtest.h>

#include "MirroredProcessor.h"
#include "ParameterIds.h"
#include "SignalHelpers.h"

#include <atomic>
#include <thread>
#include <tuple>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

float randomValue (juce::Random& random, const ParameterIds::ParameterSpec& row)
{
    return row.minimum + random.nextFloat() * (row.maximum - row.minimum);
}

TEST (Stress, WritersOnTwoThreadsWhileAudioRunsLeaveTheLatestValuesInForce)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    std::atomic<bool> writersDone { false };
    std::atomic<bool> finiteAndBounded { true };
    std::atomic<int> blocks { 0 };

    // The audio thread, with a fresh block of noise each time.
    std::thread audio ([&]
    {
        const auto input = SignalHelpers::makeNoise (2, blockSize, 21, 0.25f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! writersDone.load())
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            ++blocks;

            // Four +12 dB bands in series can amplify 16 times at most, whatever the history.
            const auto peak = buffer.getMagnitude (0, blockSize);
            if (! std::isfinite (peak) || peak > 0.25f * 64.0f)
                finiteAndBounded = false;
        }
    });

    // A host's worker thread automating one band directly ...
    std::thread automation ([&]
    {
        juce::Random random (7);
        const auto& ids = ParameterIds::bandParameterIds[1];
        for (int i = 0; i < 3000; ++i)
        {
            processor.parameterChanged (ids.gain, randomValue (random, ParameterIds::parameterTable[3]));
            processor.parameterChanged (ids.freq, randomValue (random, ParameterIds::parameterTable[5]));
            processor.parameterChanged (ids.ms, (float) random.nextInt (2));
        }
    });

    // ... while this thread, the message thread, moves every parameter as the editor would.
    juce::Random random (8);
    for (int i = 0; i < 1000; ++i)
    {
        const auto& row = ParameterIds::parameterTable[(size_t) random.nextInt (12)];
        SignalHelpers::setParameter (processor, row.id, randomValue (random, row));
    }

    automation.join();

    // The automated band gets the last word from this thread, still while audio runs,
    // so that every band's latest values are its parameters'. Each second value
    // differs from the first, so it is always notified.
    const auto& automated = ParameterIds::bandParameterIds[1];
    for (const auto& [id, first, last] : { std::tuple { automated.gain, -3.0f, 7.25f },
                                           std::tuple { automated.freq, 500.0f, 2222.0f },
                                           std::tuple { automated.ms, 0.0f, 1.0f } })
    {
        SignalHelpers::setParameter (processor, id, first);
        SignalHelpers::setParameter (processor, id, last);
    }

    while (blocks.load() < 50)
        std::this_thread::yield();
    writersDone = true;
    audio.join();

    EXPECT_TRUE (finiteAndBounded.load());

    // The reference runs the latest values from the start.
    ReferenceChain reference;
    for (const auto& row : ParameterIds::parameterTable)
        reference.setParameter (row.id, processor.valueTreeState.getRawParameterValue (row.id)->load());
    reference.prepare (rate);

    // A second for the glides and crossfades to settle, then a comparison. A band left
    // on a wrong design would differ by tens of dB; float rounding alone keeps two
    // histories of a low shelf near 20 Hz up to about 68 dB apart, so -60 dB.
    constexpr int settleBlocks = 200, compareBlocks = 40;
    juce::AudioBuffer<float> product (2, blockSize * compareBlocks), expected (2, blockSize * compareBlocks);

    for (int block = 0; block < settleBlocks + compareBlocks; ++block)
    {
        const auto input = SignalHelpers::makeNoise (2, blockSize, 1000 + block, 0.25f);
        juce::AudioBuffer<float> p (input), r (input);
        SignalHelpers::process (processor, p);
        reference.process (r);

        if (block >= settleBlocks)
            for (int ch = 0; ch < 2; ++ch)
            {
                product.copyFrom (ch, (block - settleBlocks) * blockSize, p, ch, 0, blockSize);
                expected.copyFrom (ch, (block - settleBlocks) * blockSize, r, ch, 0, blockSize);
            }
    }

    EXPECT_LT (SignalHelpers::rmsDifferenceDb (product, expected), -60.0);
}
} // namespace
