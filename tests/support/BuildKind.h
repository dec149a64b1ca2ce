#pragma once

// What kind of build the tests were compiled in. The program under test is built the
// same way, so some of what a shipped build guarantees holds only there: sanitizers
// slow everything down and keep every global of a file (and what it refers to) alive.
namespace BuildKind
{
constexpr bool isSanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
  #else
    return false;
  #endif
#else
    return false;
#endif
}

// Optimised and uninstrumented: the build that ships.
constexpr bool isAsShipped()
{
#if defined(NDEBUG)
    return ! isSanitized();
#else
    return false;
#endif
}
} // namespace BuildKind
