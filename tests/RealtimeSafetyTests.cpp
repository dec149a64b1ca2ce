// processBlock allocates nothing and takes no lock, while parameters glide and
// other threads publish changes.
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RealtimeGuard.h"
#include "SignalHelpers.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
// Each test starts from a cleared violation count, because the guard's count outlives a single
// test. A skip raised in SetUp keeps the test body from running, so nothing is asserted where the
// guard cannot see anything.
class RealtimeSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! RealtimeGuard::isAvailable())
            GTEST_SKIP() << "the allocator and lock replacements exist only in Linux builds without sanitizers";
        RealtimeGuard::reset();
    }
};

// Tests the guard itself: without this, a count of zero in the next test could also mean a guard
// that notices nothing.
TEST_F (RealtimeSafety, TheGuardSeesAnAllocationAndALock)
{
    std::mutex mutex;
    {
        RealtimeGuard::ScopedAudioCallback inCallback;
        // The volatile pointer keeps the compiler from removing the paired new and delete, which
        // it may otherwise do.
        auto* volatile p = new int (3);
        delete p;
    }
    EXPECT_GE (RealtimeGuard::violations(), 2);

    RealtimeGuard::reset();
    {
        // Declared before the lock, so it is destroyed after it: the unlock also falls inside the
        // callback, and the count of exactly 1 shows that only locking counts.
        RealtimeGuard::ScopedAudioCallback inCallback;
        const std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (RealtimeGuard::violations(), 1);
    EXPECT_STREQ (RealtimeGuard::lastViolation(), "pthread_mutex_lock");
}

TEST_F (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWhileParametersGlide)
{
    VelmoraEqAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> published { 0 };

    // Writers publish changes the whole time: gains and frequencies glide, and
    // mid/side switches crossfade.
    auto writer = [&] (int seed)
    {
        juce::Random random (seed);
        while (running.load())
        {
            const auto band = (size_t) random.nextInt (4);
            const auto& ids = ParameterIds::bandParameterIds[band];
            // The table holds three rows per band with the frequency third, so band 1 reads row 5
            // and band 3 row 11.
            const auto& freqRow = ParameterIds::parameterTable[band * 3 + 2];
            SignalHelpers::setParameter (processor, ids.gain, random.nextFloat() * 24.0f - 12.0f);
            SignalHelpers::setParameter (processor, ids.freq, freqRow.minimum + random.nextFloat() * (freqRow.maximum - freqRow.minimum));
            SignalHelpers::setParameter (processor, ids.ms, (float) random.nextInt (2));
            // Counts rounds of three changes, summed over both writers.
            ++published;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    };

    std::thread first (writer, 1), second (writer, 2);

    const auto input = SignalHelpers::makeNoise (2, 256, 4);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // At least a second of audio, and until each writer has made a few hundred changes.
    for (int block = 0; block < 200 || published.load() < 600; ++block)
    {
        // Passing true reuses the buffer's storage when it is large enough.
        buffer.makeCopyOf (input, true); // outside the callback: a fresh block each time
        RealtimeGuard::ScopedAudioCallback inCallback;
        processor.processBlock (buffer, midi);
    }

    // Both threads use the processor and these locals by reference, and destroying a thread that
    // was not joined ends the program, so they stop before anything goes out of scope.
    running = false;
    first.join();
    second.join();

    EXPECT_EQ (RealtimeGuard::violations(), 0) << "last: " << RealtimeGuard::lastViolation();

    // The buffer holds the last block only; a filter state that had become NaN earlier would most
    // likely still show here.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}
} // namespace
