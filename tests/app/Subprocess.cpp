/*
 * Runs a program as a child process in its own process group, with its output appended to a log
 * file, and follows it to its end. The constructor forks and sets processId; isRunning() polls the
 * child, reaps it and keeps its status in exitStatus. waitForExit() and stop() both rely on that
 * polling, and the destructor stops a child that still runs. A separate helper searches PATH for a
 * program.
 */
#include "Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// An override replaces the inherited entry of the same name, so no name it sets appears twice.
std::vector<std::string> mergedEnvironment (const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> result;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));

        if (overrides.count (name) == 0)
            result.push_back (text);
    }

    for (const auto& [name, value] : overrides)
        result.push_back (name + "=" + value);

    return result;
}

// The pointers refer into the given strings, which must outlive them and stay unchanged until
// exec. The closing null marks the end of the list for exec.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& s : strings)
        pointers.push_back (s.data());

    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

Subprocess::Subprocess (const Options& options)
{
    if (options.arguments.empty())
        throw std::invalid_argument ("Subprocess: no program given");

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    auto arguments = options.arguments;
    auto environment = mergedEnvironment (options.environment);
    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);

    // Close-on-exec drops this descriptor in the new program, while the dup2 copies on 1 and 2
    // stay open.
    const int logDescriptor = ::open (options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (logDescriptor < 0)
        throw std::runtime_error ("cannot open log file " + options.logFile + ": " + std::strerror (errno));

    const pid_t parent = ::getpid();
    processId = ::fork();

    if (processId < 0)
    {
        // Saved first, because close() may change errno.
        const int error = errno;
        ::close (logDescriptor);
        throw std::runtime_error (std::string ("fork failed: ") + std::strerror (error));
    }

    if (processId == 0)
    {
        ::setpgid (0, 0);
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (::getppid() != parent)
            ::_exit (127);

        const int devNull = ::open ("/dev/null", O_RDONLY);

        if (devNull >= 0)
            ::dup2 (devNull, 0);

        ::dup2 (logDescriptor, 1);
        ::dup2 (logDescriptor, 2);

        // The program finds the passed descriptor at number 3. dup2 clears close-on-exec on its
        // copy, but does nothing when source and target are both 3, so the flag is cleared by hand
        // there.
        if (options.passedDescriptor >= 0)
        {
            if (options.passedDescriptor == 3)
                ::fcntl (3, F_SETFD, 0);
            else
                ::dup2 (options.passedDescriptor, 3);
        }

        ::execvpe (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    // Also from this side, so that the group exists before anyone signals it.
    ::setpgid (processId, processId);
    ::close (logDescriptor);
}

Subprocess::~Subprocess()
{
    stop (std::chrono::milliseconds (1000));
}

// waitpid yields the status only once, so it is stored here for later calls. A waitpid error
// counts as not running and leaves exitStatus empty.
bool Subprocess::isRunning()
{
    if (exitStatus.has_value() || processId <= 0)
        return false;

    int status = 0;
    const pid_t result = ::waitpid (processId, &status, WNOHANG);

    if (result == processId)
    {
        exitStatus = status;
        return false;
    }

    return result == 0;
}

// Returns the raw wait status, not the exit code: on Linux exit code 3 arrives as 768, which
// describeStatus() decodes. The child is polled before the deadline is checked, so even a zero
// timeout notices one that has ended.
std::optional<int> Subprocess::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (isRunning())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return exitStatus;
}

// The negative id signals the whole group, so helpers the child started in it are reached too.
// SIGKILL follows only if the child outlasts the grace period.
void Subprocess::stop (std::chrono::milliseconds grace)
{
    if (processId <= 0)
        return;

    // Signalled only while the leader is not yet reaped: its group id is then still ours.
    if (! isRunning())
        return;

    ::kill (-processId, SIGTERM);

    if (! waitForExit (grace).has_value())
    {
        ::kill (-processId, SIGKILL);
        // Waits again so that the killed child is reaped.
        waitForExit (std::chrono::milliseconds (5000));
    }
}

std::string Subprocess::describeStatus (int status)
{
    if (WIFEXITED (status))
        return "exit code " + std::to_string (WEXITSTATUS (status));

    if (WIFSIGNALED (status))
        return "signal " + std::to_string (WTERMSIG (status)) + " (" + ::strsignal (WTERMSIG (status)) + ")";

    return "wait status " + std::to_string (status);
}

bool isProgramOnPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");

    if (path == nullptr)
        return false;

    std::string directories (path);
    size_t start = 0;

    while (start <= directories.size())
    {
        // Without the min, the last entry would give npos, and end + 1 would wrap to 0 and restart
        // the search. For "/usr/bin:/bin" the ends are 8 and 13, and start 14 leaves the loop.
        const auto end = std::min (directories.find (':', start), directories.size());
        const auto candidate = directories.substr (start, end - start) + "/" + name;

        if (::access (candidate.c_str(), X_OK) == 0)
            return true;

        start = end + 1;
    }

    return false;
}
