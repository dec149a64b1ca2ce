#pragma once

// Catches calls that must never happen on the audio thread. In builds without
// sanitizers the test binary replaces malloc, calloc, realloc, free, operator
// new and delete, pthread_mutex_lock/trylock and sched_yield; while a thread is
// marked as being in the audio callback each such call is counted.
namespace RealtimeGuard
{
// Whether the replacements are in this build (they are not under sanitizers,
// which replace the allocator themselves).
bool isAvailable() noexcept;

// Marks the calling thread as being in the audio callback for its lifetime.
struct ScopedAudioCallback
{
    ScopedAudioCallback() noexcept;
    ~ScopedAudioCallback() noexcept;
};

int violations() noexcept;

// The name of the latest forbidden call ("malloc", "pthread_mutex_lock", ...), or "".
const char* lastViolation() noexcept;

void reset() noexcept;
} // namespace RealtimeGuard
