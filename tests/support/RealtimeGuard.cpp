/*
 * Puts its own allocation, mutex and yield functions in front of the real ones: each call first
 * passes through note and is then forwarded. note checks a per-thread mark, which
 * ScopedAudioCallback sets and clears, and while it is set updates a counter and a last name that
 * all threads share. Without VELMORAEQ_REALTIME_GUARD the replacements are left out, so the count
 * stays at 0.
 */
#include "RealtimeGuard.h"

#include <atomic>

namespace
{
thread_local bool inAudioCallback = false;
std::atomic<int> count { 0 };
std::atomic<const char*> lastName { "" };

// Runs inside malloc and pthread_mutex_lock themselves, so it must neither allocate nor lock, or
// it would call itself again. Only the pointer to the name is kept, which is why callers pass
// string literals.
void note (const char* name) noexcept
{
    if (! inAudioCallback)
        return;

    // Relaxed order is enough, as no other data depends on these two. With several marked threads
    // the name may come from a different call than the last one counted.
    count.fetch_add (1, std::memory_order_relaxed);
    lastName.store (name, std::memory_order_relaxed);
}
} // namespace

namespace RealtimeGuard
{
// The mark has no depth, so scopes on one thread must not be nested: the end of the inner one
// clears it for the outer one too.
ScopedAudioCallback::ScopedAudioCallback() noexcept { inAudioCallback = true; }
ScopedAudioCallback::~ScopedAudioCallback() noexcept { inAudioCallback = false; }

int violations() noexcept { return count.load(); }
const char* lastViolation() noexcept { return lastName.load(); }

void reset() noexcept
{
    count.store (0);
    lastName.store ("");
}

#if VELMORAEQ_REALTIME_GUARD
bool isAvailable() noexcept { return true; }
#else
bool isAvailable() noexcept { return false; }
#endif
} // namespace RealtimeGuard

#if VELMORAEQ_REALTIME_GUARD
 #include <cstdlib>
 #include <dlfcn.h>
 #include <new>
 #include <pthread.h>
 #include <sched.h>
 #include <sys/syscall.h>
 #include <unistd.h>

// glibc's own entry points, which the replacements forward to.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);

}

namespace
{
using MutexCall = int (*) (pthread_mutex_t*);
MutexCall realLock = nullptr, realTrylock = nullptr;

// Looked up before main, so that no lookup happens inside a guarded call.
__attribute__ ((constructor)) void findRealMutexCalls()
{
    // RTLD_NEXT searches after this binary and so finds the library's function, not the
    // replacement below, which would end up calling itself.
    realLock = reinterpret_cast<MutexCall> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    realTrylock = reinterpret_cast<MutexCall> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
}
} // namespace

extern "C"
{
void* malloc (size_t size)                  { note ("malloc"); return __libc_malloc (size); }
void* calloc (size_t count, size_t size)    { note ("calloc"); return __libc_calloc (count, size); }
void* realloc (void* pointer, size_t size)  { note ("realloc"); return __libc_realloc (pointer, size); }
void free (void* pointer)                   { note ("free"); __libc_free (pointer); }

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    note ("pthread_mutex_lock");
    // Covers a lock taken by another initialiser that runs before findRealMutexCalls.
    if (realLock == nullptr)
        findRealMutexCalls();
    return realLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    note ("pthread_mutex_trylock");
    if (realTrylock == nullptr)
        findRealMutexCalls();
    return realTrylock (mutex);
}
int sched_yield()                                  { note ("sched_yield"); return (int) syscall (SYS_sched_yield); }
}

namespace
{
void* allocate (size_t size, const char* name)
{
    note (name);
    // Goes to glibc directly, not through malloc, so that one new counts as one call. Size 0
    // becomes 1 because operator new has to return a non-null pointer.
    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}
} // namespace

void* operator new (size_t size)                                   { return allocate (size, "operator new"); }
void* operator new[] (size_t size)                                 { return allocate (size, "operator new[]"); }
void* operator new (size_t size, const std::nothrow_t&) noexcept   { note ("operator new"); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { note ("operator new[]"); return __libc_malloc (size == 0 ? 1 : size); }
void operator delete (void* pointer) noexcept                      { note ("operator delete"); __libc_free (pointer); }
void operator delete[] (void* pointer) noexcept                    { note ("operator delete[]"); __libc_free (pointer); }
void operator delete (void* pointer, size_t) noexcept              { note ("operator delete"); __libc_free (pointer); }
void operator delete[] (void* pointer, size_t) noexcept            { note ("operator delete[]"); __libc_free (pointer); }
#endif
