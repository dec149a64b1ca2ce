// Parameters changed from several threads at once while audio runs: nothing is
// lost or torn, and once the writers stop every band runs the design of its
// latest values. Built with ThreadSanitizer as well, where it must report nothing.
#include <gtest/gtest.h>

#include "MirroredProcessor.h"
#include "ParameterIds.h"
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
    while (blocks.load() < 50)
        std::this_thread::yield();
    writersDone = true;
    audio.join();

    EXPECT_TRUE (finiteAndBounded.load());

    // The reference runs the latest published values from the start.
    ReferenceChain reference;
    for (int band = 0; band < 4; ++band)
    {
        const auto& settings = processor.getBandSettings (band);
        if (settings.changes.load() == 0)
            continue;
        reference.setGain (band, settings.gain.load());
        reference.setFrequency (band, settings.freq.load());
        reference.setChannel (band, settings.ms.load());
    }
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
