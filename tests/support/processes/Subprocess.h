#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Variables for a child's environment. Each one replaces the inherited variable of
// the same name (getenv returns the first match, so appending would let a
// developer's own LV2_PATH or JACK_DEFAULT_SERVER win); one with no value removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` applied, as "NAME=value" entries.
std::vector<std::string> environmentWith (const EnvironmentChanges& changes);

// A child process in a process group of its own, so that it and anything it starts
// can be stopped together. It also dies with the thread that started it
// (PR_SET_PDEATHSIG), so a test killed by its time-out leaves no server behind.
// Whenever the child is found to have ended, what it left in its group is killed
// before it is reaped; the destructor stops and reaps it if it still runs, so no
// exit path (exception, early return, time-out) leaves a zombie or a stray process.
class Subprocess
{
public:
    struct Options
    {
        std::vector<std::string> arguments; // arguments[0] is looked up on PATH
        EnvironmentChanges environment;
        std::string logFile;                // stdout, and stderr unless errorFile is given; appended; empty: discarded
        std::string errorFile;              // stderr alone, appended
        int standardInput = -1;             // the child's stdin when >= 0, else /dev/null
        int passedDescriptor = -1;          // becomes descriptor 3 in the child when >= 0
    };

    explicit Subprocess (const Options& options);
    ~Subprocess();

    Subprocess (const Subprocess&) = delete;
    Subprocess& operator= (const Subprocess&) = delete;

    pid_t pid() const noexcept { return processId; }
    bool isRunning();

    // The raw wait status once the process has ended, or nothing after the time-out.
    std::optional<int> waitForExit (std::chrono::milliseconds timeout);

    // Sends `signalNumber` to the whole group, as a terminal's Ctrl-C would.
    void signalGroup (int signalNumber);

    // SIGTERM to the group, then SIGKILL after the grace time if it still runs.
    void stop (std::chrono::milliseconds grace = std::chrono::milliseconds (2000));

    // Describes a raw wait status ("exit code 0", "signal 11").
    static std::string describeStatus (int status);

    // Exit code, or 128 + signal when killed by one (as a shell reports it).
    static int shellStatus (int status);

private:
    bool reapIfEnded();

    pid_t processId = -1;
    std::optional<int> exitStatus;
};

// A pipe to hand one end of to a child (as its stdin, or as descriptor 3). Both ends
// are close-on-exec, so no other child inherits them, and each end still held is
// closed with the pipe, on every way out.
class Pipe
{
public:
    Pipe(); // throws when the system has no pipe to give
    ~Pipe();

    Pipe (const Pipe&) = delete;
    Pipe& operator= (const Pipe&) = delete;

    int readEnd() const noexcept  { return ends[0]; }
    int writeEnd() const noexcept { return ends[1]; }

    // Once the child holds its end, the parent's copy must go, or the other side
    // never sees the end of input.
    void closeReadEnd() noexcept  { closeEnd (0); }
    void closeWriteEnd() noexcept { closeEnd (1); }

    // The write end, now the caller's to close.
    int releaseWriteEnd() noexcept;

private:
    void closeEnd (int index) noexcept;

    int ends[2] { -1, -1 };
};

// A program run to completion, its stdout and stderr captured separately.
struct ProcessResult
{
    int exitCode = -1; // 128 + signal when killed by one; -1 when it did not start or was stopped
    std::string out, err;
    bool timedOut = false;
};

// Runs `command` with `environment` applied to this process's environment. A run
// that outlasts `timeout` is killed (its group with it) and says so in `err`.
ProcessResult runProcess (const std::vector<std::string>& command,
                          const EnvironmentChanges& environment = {},
                          std::chrono::milliseconds timeout = std::chrono::minutes (10));

std::string readWholeFile (const std::string& path);

// The lines of a program's output, without their line ends.
std::vector<std::string> linesOf (const std::string& text);

// True when a program of this name is on PATH.
bool isProgramOnPath (const std::string& name);
