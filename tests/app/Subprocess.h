#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A child process in a process group of its own, so that it and anything it starts
// can be stopped together. Its output goes to a log file. The child also dies with
// the thread that started it (PR_SET_PDEATHSIG), so a test killed by its time-out
// leaves no server behind. The destructor kills the group if it still runs.
class Subprocess
{
public:
    struct Options
    {
        std::vector<std::string> arguments;               // arguments[0] is looked up on PATH
        std::map<std::string, std::string> environment;  // set or replaced in the child's environment
        std::string logFile;                             // stdout and stderr, appended
        int passedDescriptor = -1;                       // becomes descriptor 3 in the child when >= 0
    };

    explicit Subprocess (const Options& options);
    ~Subprocess();

    Subprocess (const Subprocess&) = delete;
    Subprocess& operator= (const Subprocess&) = delete;

    pid_t pid() const noexcept { return processId; }
    bool isRunning();

    // The raw wait status once the process has ended, or nothing after the time-out.
    std::optional<int> waitForExit (std::chrono::milliseconds timeout);

    // SIGTERM to the group, then SIGKILL after the grace time if it still runs.
    void stop (std::chrono::milliseconds grace = std::chrono::milliseconds (2000));

    // Describes a raw wait status ("exit code 0", "signal 11").
    static std::string describeStatus (int status);

private:
    pid_t processId = -1;
    std::optional<int> exitStatus;
};

// True when a program of this name is on PATH.
bool isProgramOnPath (const std::string& name);
