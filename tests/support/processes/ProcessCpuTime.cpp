#include "ProcessCpuTime.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

ProcessCpuTime ProcessCpuTime::of (pid_t pid)
{
    // The process's CPU clock counts the scheduler's run time of all its threads to
    // the nanosecond. /proc/PID/stat counts whole clock ticks charged to whoever runs
    // when a tick falls, which a thread woken 100 times a second can alias with.
    clockid_t clock {};

    if (const auto error = ::clock_getcpuclockid (pid, &clock); error != 0)
        throw std::runtime_error ("no CPU clock for process " + std::to_string (pid) + ": " + std::strerror (error));

    timespec time {};

    if (::clock_gettime (clock, &time) != 0)
        throw std::runtime_error ("cannot read the CPU clock of process " + std::to_string (pid) + ": "
                                  + std::strerror (errno));

    return { (double) time.tv_sec + (double) time.tv_nsec * 1e-9, std::chrono::steady_clock::now() };
}

double ProcessCpuTime::coreShareBetween (const ProcessCpuTime& start, const ProcessCpuTime& end)
{
    const double wall = std::chrono::duration<double> (end.at - start.at).count();
    return wall > 0 ? (end.cpuSeconds - start.cpuSeconds) / wall : 0.0;
}
