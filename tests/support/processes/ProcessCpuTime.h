#pragma once

#include <chrono>

#include <sys/types.h>

// The CPU time a running process has used (user and system, all its threads, to the
// nanosecond), stamped with the moment it was read.
struct ProcessCpuTime
{
    double cpuSeconds = 0.0;
    std::chrono::steady_clock::time_point at;

    // Throws when the process is gone.
    static ProcessCpuTime of (pid_t pid);

    // The share of one core used between two readings (0.5 = half a core).
    static double coreShareBetween (const ProcessCpuTime& start, const ProcessCpuTime& end);
};
