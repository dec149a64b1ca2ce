// The processor's host bypass: a parameter of its own, outside the host-indexed list
// and the saved state, that fades to the dry signal and back while the bands run on.
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RealtimeGuard.h"
#include "SignalHelpers.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void boostEveryBand (VelmoraEqAudioProcessor& processor)
{
    for (const auto& band : ParameterIds::bandParameterIds)
        SignalHelpers::setParameter (processor, band.gain, 12.0f);
}

void setBypass (VelmoraEqAudioProcessor& processor, bool on)
{
    processor.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

// Runs `buffer` through in blocks, calling the bypassed entry when asked.
void run (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer, bool throughBypassedEntry = false)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        if (throughBypassedEntry)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
    }
}

TEST (Bypass, IsAParameterOutsideTheHostListAndTheState)
{
    VelmoraEqAudioProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getNumSteps(), 2);
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (processor.getParameters().size(), 12);
    EXPECT_FALSE (processor.getParameters().contains (bypass));

    // The framework's VST3 wrapper hashes the ID; the bypass it added itself had 'byps'.
    const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (bypass);
    ASSERT_NE (withId, nullptr);
    EXPECT_EQ ((juce::uint32) withId->paramID.hashCode() & 0x7fffffffu, 0x62797073u);

    boostEveryBand (processor);
    juce::MemoryBlock active, bypassed;
    processor.getStateInformation (active);
    setBypass (processor, true);
    processor.getStateInformation (bypassed);
    EXPECT_EQ (active, bypassed);
}

TEST (Bypass, OnceFadedTheOutputIsTheInputToTheBit)
{
    VelmoraEqAudioProcessor processor;
    boostEveryBand (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    auto lead = SignalHelpers::makeNoise (2, blockSize * 4, 1);
    run (processor, lead);
    setBypass (processor, true);

    // 25 ms of fade, then the dry signal, in blocks larger than the processor's copy too.
    auto fading = SignalHelpers::makeNoise (2, 1200, 2);
    run (processor, fading);
    const auto input = SignalHelpers::makeNoise (2, 5000, 3);
    auto output = input;
    juce::MidiBuffer midi;
    processor.processBlock (output, midi);
    EXPECT_EQ (SignalHelpers::firstBitDifference (output, input), -1);
}

TEST (Bypass, TheBandsRunOnSoUnbypassingResumesTheirLiveHistory)
{
    // One processor is bypassed for a while and back; the other never is. After the
    // fade back both give the same bits: the bypassed one's filters heard everything.
    VelmoraEqAudioProcessor switched, steady;
    for (auto* p : { &switched, &steady })
    {
        boostEveryBand (*p);
        p->prepareToPlay (sampleRate, blockSize);
    }

    const auto input = SignalHelpers::makeNoise (2, blockSize * 40, 4);
    auto a = input, b = input;
    juce::MidiBuffer midi;

    for (int block = 0; block < 40; ++block)
    {
        if (block == 5) setBypass (switched, true);
        if (block == 20) setBypass (switched, false);

        juce::AudioBuffer<float> blockA (a.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
        juce::AudioBuffer<float> blockB (b.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
        switched.processBlock (blockA, midi);
        steady.processBlock (blockB, midi);
    }

    // The fade back ends within three blocks of the switch.
    const auto from = 23 * blockSize;
    juce::AudioBuffer<float> tailA (a.getArrayOfWritePointers(), 2, from, a.getNumSamples() - from);
    juce::AudioBuffer<float> tailB (b.getArrayOfWritePointers(), 2, from, b.getNumSamples() - from);
    EXPECT_EQ (SignalHelpers::firstBitDifference (tailA, tailB), -1);

    // While bypassed they differ: one is dry.
    juce::AudioBuffer<float> midA (a.getArrayOfWritePointers(), 2, 10 * blockSize, blockSize);
    juce::AudioBuffer<float> midB (b.getArrayOfWritePointers(), 2, 10 * blockSize, blockSize);
    EXPECT_NE (SignalHelpers::firstBitDifference (midA, midB), -1);
}

TEST (Bypass, TheBypassedEntryIsTheSameAsProcessBlock)
{
    for (const bool bypassed : { false, true })
    {
        VelmoraEqAudioProcessor viaProcess, viaBypassed;
        for (auto* p : { &viaProcess, &viaBypassed })
        {
            boostEveryBand (*p);
            p->prepareToPlay (sampleRate, blockSize);
            setBypass (*p, bypassed);
        }

        const auto input = SignalHelpers::makeNoise (2, blockSize * 8, 5);
        auto a = input, b = input;
        run (viaProcess, a);
        run (viaBypassed, b, true);
        EXPECT_EQ (SignalHelpers::firstBitDifference (a, b), -1) << "bypassed " << bypassed;
        EXPECT_NE (SignalHelpers::firstBitDifference (a, input), -1) << "the fade or the bands ran";
    }
}

TEST (Bypass, SwitchingNeitherAllocatesNorLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "the allocator and lock replacements exist only in Linux builds without sanitizers";

    VelmoraEqAudioProcessor processor;
    boostEveryBand (processor);
    processor.prepareToPlay (sampleRate, blockSize);
    auto buffer = SignalHelpers::makeNoise (2, 3000, 6);
    juce::MidiBuffer midi;
    RealtimeGuard::reset();

    for (int i = 0; i < 12; ++i)
    {
        setBypass (processor, i % 3 != 2);
        RealtimeGuard::ScopedAudioCallback inCallback;
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (RealtimeGuard::violations(), 0) << RealtimeGuard::lastViolation();
}
} // namespace
