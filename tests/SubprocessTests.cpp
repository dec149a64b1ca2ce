// The tests' process launcher: environment replacement, and that no way out of a
// test leaves a child running or unreaped.

#include <gtest/gtest.h>

#include "Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// Launches real programs through runProcess and Subprocess, then asks the system what became of
// them. The first tests cover the environment, the exit code and the captured output; the others
// end a child by leaving scope, an exception, its own exit, a time-out or stop. A process id comes
// from the object itself or from a shell that echoes it into a log or its output. Direct children
// are then probed with isGone, which demands that they are reaped, and grandchildren with
// isDeadWithin, which accepts a zombie. The helpers need POSIX signals and /proc.
constexpr const char* variable = "VELMORAEQ_LAUNCHER_TEST";

// Sets a variable in this process for the length of a test.
struct InheritedVariable
{
    // The final 1 overwrites a value already present, so children start from exactly this one.
    explicit InheritedVariable (const char* value) { ::setenv (variable, value, 1); }
    ~InheritedVariable() { ::unsetenv (variable); }
};

// Keeps repeated lines, so a variable listed twice by env gives two entries.
std::vector<std::string> linesStartingWith (const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in (text);

    // With a start position of 0, rfind can match only at the beginning of the line, which makes
    // it a prefix test.
    for (std::string line; std::getline (in, line);)
        if (line.rfind (prefix, 0) == 0)
            found.push_back (line);

    return found;
}

// Reaped: a zombie still accepts signal 0, a reaped process does not exist.
bool isGone (pid_t pid)
{
    // Signal 0 delivers nothing and only checks the target. ESRCH has to be tested because kill
    // also fails with EPERM, for a process that does exist.
    return ::kill (pid, 0) != 0 && errno == ESRCH;
}

// Gone, or a zombie waiting for whoever adopted it (a grandchild is not ours to reap).
bool isDeadWithin (pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text;

        // No line to read means the process has no entry in /proc any more.
        if (! std::getline (stat, text))
            return true;

        // The line reads like "123 (sleep) Z 1", and the program name may itself contain spaces or
        // brackets, so the search is for the last ")". Here that is index 10, and the state letter
        // is at 12.
        const auto close = text.rfind (')');

        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
            return true;

        // Tested after the probe, so a timeout of 0 ms still looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (10ms);
    }
}

// The first line the child wrote to `logFile`, waited for.
std::string firstLineOf (const std::string& logFile)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;

    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto text = readWholeFile (logFile);

        // Waits for the newline, so a process id that is only partly written is never returned.
        if (const auto end = text.find ('\n'); end != std::string::npos)
            return text.substr (0, end);

        std::this_thread::sleep_for (10ms);
    }

    // After five seconds without a full line the result is empty; atoi turns that into 0, which
    // the callers' ASSERT_GT rejects.
    return {};
}

// Owns an empty, uniquely named file. The tests declare it before the Subprocess that writes to
// it, so destruction in reverse order ends the child before the file is unlinked.
class TemporaryLog
{
public:
    TemporaryLog()
    {
        // A writable array, because mkstemp puts the final name in place of the six X characters.
        char name[] = "/tmp/velmoraeq-launcher-XXXXXX";
        const int descriptor = ::mkstemp (name);
        ::close (descriptor);
        path = name;
    }

    ~TemporaryLog() { ::unlink (path.c_str()); }

    std::string path;
};

Subprocess::Options sleeper (const std::string& logFile = {})
{
    Subprocess::Options options;
    // Sleeps far longer than the tests wait, so an early end is the launcher's doing.
    options.arguments = { "sleep", "60" };
    options.logFile = logFile;
    return options;
}

//==============================================================================
TEST (Subprocess, GivenVariableReplacesTheInheritedOneInsteadOfFollowingIt)
{
    const InheritedVariable inherited ("from-the-developer");

    const auto listed = runProcess ({ "env" }, { { variable, "from-the-test" } });
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    // Comparing the whole list catches an inherited entry left beside the new one, which a search
    // for the new value would miss.
    EXPECT_EQ (linesStartingWith (listed.out, variable + std::string ("=")),
               std::vector<std::string> { variable + std::string ("=from-the-test") })
        << listed.out;

    // What the child's own getenv sees.
    const auto printed = runProcess ({ "printenv", variable }, { { variable, "from-the-test" } });
    EXPECT_EQ (printed.out, "from-the-test\n");
}

TEST (Subprocess, VariableWithNoValueIsRemoved)
{
    const InheritedVariable inherited ("from-the-developer");

    const auto listed = runProcess ({ "env" }, { { variable, std::nullopt } });
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    EXPECT_TRUE (linesStartingWith (listed.out, variable + std::string ("=")).empty()) << listed.out;
    EXPECT_NE (listed.out.find ("PATH="), std::string::npos) << "the rest is inherited\n" << listed.out;
}

TEST (Subprocess, RunCapturesExitCodeStdoutAndStderrApart)
{
    const auto result = runProcess ({ "sh", "-c", "echo to-out; echo to-err >&2; exit 3" });
    EXPECT_EQ (result.exitCode, 3);
    EXPECT_EQ (result.out, "to-out\n");
    EXPECT_EQ (result.err, "to-err\n");
    EXPECT_FALSE (result.timedOut);

    // The shell kills itself, and death by signal is reported the way shells do: 128 + 9 = 137.
    EXPECT_EQ (runProcess ({ "sh", "-c", "kill -KILL $$" }).exitCode, 128 + SIGKILL);

    const auto missing = runProcess ({ "velmoraeq-no-such-program" });
    EXPECT_EQ (missing.exitCode, 127);
    EXPECT_NE (missing.err.find ("cannot run velmoraeq-no-such-program"), std::string::npos) << missing.err;
}

TEST (Subprocess, ChildIsKilledAndReapedWhenItsOwnerGoesOutOfScope)
{
    // Declared outside the block because the check comes after the child's destructor has run.
    pid_t pid = -1;

    {
        Subprocess child (sleeper());
        pid = child.pid();
        ASSERT_GT (pid, 0);
        EXPECT_TRUE (child.isRunning());
        EXPECT_FALSE (isGone (pid));
    }

    EXPECT_TRUE (isGone (pid)) << "still there, or a zombie";
}

TEST (Subprocess, ChildIsKilledAndReapedWhenAnExceptionLeavesTheScope)
{
    pid_t pid = -1;

    try
    {
        Subprocess child (sleeper());
        pid = child.pid();
        throw std::runtime_error ("the test failed half-way");
    }
    catch (const std::runtime_error&)
    {
    }

    // Stops here if no child was started: with -1, kill would address every process it may signal,
    // not one child.
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (isGone (pid)) << "still there, or a zombie";
}

TEST (Subprocess, WhatTheChildStartedIsKilledWithIt)
{
    const TemporaryLog log;
    pid_t grandchild = -1;

    {
        Subprocess::Options options;
        // `$!` is the id of the background sleep, and `wait` keeps the shell alive so that both
        // processes are running when the scope ends.
        options.arguments = { "sh", "-c", "sleep 60 & echo $!; wait" };
        options.logFile = log.path;
        Subprocess child (options);

        grandchild = std::atoi (firstLineOf (log.path).c_str());
        ASSERT_GT (grandchild, 0) << readWholeFile (log.path);
        EXPECT_FALSE (isDeadWithin (grandchild, 0ms));
    }

    EXPECT_TRUE (isDeadWithin (grandchild, 2s)) << "the shell's sleep outlived it";
}

TEST (Subprocess, WhatAChildLeftBehindIsKilledWhenItsEndIsNoticed)
{
    const TemporaryLog log;
    Subprocess::Options options;
    // Without `wait` the shell exits at once and leaves its sleep running.
    options.arguments = { "sh", "-c", "sleep 60 & echo $!" };
    options.logFile = log.path;
    Subprocess child (options);

    const auto status = child.waitForExit (10s);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (Subprocess::shellStatus (*status), 0);
    // The object still exists here, so the reaping was done by waitForExit and not by the
    // destructor.
    EXPECT_TRUE (isGone (child.pid()));

    const pid_t grandchild = std::atoi (firstLineOf (log.path).c_str());
    ASSERT_GT (grandchild, 0) << readWholeFile (log.path);
    EXPECT_TRUE (isDeadWithin (grandchild, 2s)) << "the shell's sleep outlived it";
}

TEST (Subprocess, RunThatOutlastsItsTimeOutIsKilledAndReaped)
{
    const auto started = std::chrono::steady_clock::now();
    // `exec` keeps the shell's process id, so the number echoed beforehand is that of the sleep
    // that has to be killed.
    const auto result = runProcess ({ "sh", "-c", "echo $$; exec sleep 60" }, {}, 300ms);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE (result.timedOut);
    EXPECT_EQ (result.exitCode, -1);
    EXPECT_NE (result.err.find ("did not finish within 300 ms"), std::string::npos) << result.err;
    // Well below the 60 seconds of the sleep, so the run was cut short.
    EXPECT_LT (took, 5s);

    const pid_t pid = std::atoi (result.out.c_str());
    ASSERT_GT (pid, 0) << result.out;
    EXPECT_TRUE (isGone (pid)) << "still there, or a zombie";
}

TEST (Subprocess, ChildThatIgnoresSigtermIsKilledAfterTheGraceTime)
{
    const TemporaryLog log;
    Subprocess::Options options;
    // An ignored signal stays ignored in the programs the shell starts, so SIGTERM ends neither
    // the loop nor its short sleeps.
    options.arguments = { "sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done" };
    options.logFile = log.path;
    Subprocess child (options);
    // "ready" is printed after the trap is set; stopping earlier could let SIGTERM end the shell
    // and the grace time would go untested.
    ASSERT_EQ (firstLineOf (log.path), "ready");

    const auto started = std::chrono::steady_clock::now();
    child.stop (200ms);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE (child.isRunning());
    EXPECT_TRUE (isGone (child.pid()));
    // An earlier return would mean the child was not given its full grace time.
    EXPECT_GE (took, 200ms);
    EXPECT_LT (took, 5s);
}
} // namespace
