#pragma once

// Marks a loop-heavy function to be compiled twice, for AVX2 and for the baseline, with
// the choice made once at load time: Debian builds for plain x86-64. Where GCC builds
// for Linux on x86-64; elsewhere the function is compiled once, as usual.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VELMORAEQ_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
// The same, free to reorder comparisons, whose floating-point exceptions nothing reads.
#define VELMORAEQ_VECTOR_CLONES_NO_TRAPS __attribute__ ((target_clones ("avx2", "default"), optimize ("no-trapping-math")))
#else
#define VELMORAEQ_VECTOR_CLONES
#define VELMORAEQ_VECTOR_CLONES_NO_TRAPS
#endif
