#pragma once

#include <atomic>
#include <cstdint>

// One band's settings as published by parameterChanged, which any number of
// threads may call at once. A writer stores a value, then bumps `changes` with
// release order; the audio thread reads `changes` with acquire order at the start
// of each block and, when it moved, reads all three values. A store that the
// audio thread misses is followed by a bump it will see at a later block, so the
// latest value always arrives.
struct BandSettings
{
    std::atomic<float> gain { 0.0f }; // dB
    std::atomic<int> freq { 0 };      // whole Hz
    std::atomic<int> ms { 0 };        // 0 mid, 1 side
    std::atomic<std::uint32_t> changes { 0 }; // 0 until the band's first change

    void publishGain (float decibels) noexcept   { gain.store (decibels, std::memory_order_relaxed); bump(); }
    void publishFrequency (int hertz) noexcept   { freq.store (hertz, std::memory_order_relaxed); bump(); }
    void publishChannel (int channel) noexcept   { ms.store (channel, std::memory_order_relaxed); bump(); }

private:
    void bump() noexcept { changes.fetch_add (1, std::memory_order_release); }
};
