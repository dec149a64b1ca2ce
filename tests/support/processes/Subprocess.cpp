/*
 * Starts programs with fork and exec, waits for them and cleans up after them. A Subprocess holds
 * the pid and, once the child is reaped, its wait status; a set exitStatus means that the pid may
 * already belong to another process, so signals go out only while it is unset. runProcess builds
 * on this and captures output through temporary files, and Pipe supplies descriptors to hand to a
 * child. Nothing here is locked, so one object must not be used from two threads at once.
 */
#include "Subprocess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The pointers lead into the strings' own buffers, so the vector must outlive the result and stay
// unchanged. exec finds the end of the list by the null.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& s : strings)
        pointers.push_back (s.data());

    pointers.push_back (nullptr);
    return pointers;
}

int openForAppending (const std::string& path)
{
    // O_APPEND puts each write at the file's current end, so children that share a log do not
    // overwrite each other. O_CLOEXEC closes this number at exec; the copies that dup2 makes in
    // the child lack the flag and stay open.
    const int descriptor = ::open (path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (descriptor < 0)
        throw std::runtime_error ("cannot open " + path + ": " + std::strerror (errno));

    return descriptor;
}

// Closes the descriptors this side opened for the child, whatever happens to the start.
struct Descriptors
{
    std::vector<int> open;
    ~Descriptors()
    {
        for (const int d : open)
            ::close (d);
    }
};
} // namespace

std::vector<std::string> environmentWith (const EnvironmentChanges& changes)
{
    std::vector<std::string> result;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);

        // For "PATH=/bin" the name is "PATH". An entry without '=' is compared whole, as find then
        // gives npos.
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            result.push_back (text);
    }

    // A variable without a value was dropped above and is not added again; one with an empty value
    // becomes "NAME=".
    for (const auto& [name, value] : changes)
        if (value.has_value())
            result.push_back (name + "=" + *value);

    return result;
}

//==============================================================================
Subprocess::Subprocess (const Options& options)
{
    if (options.arguments.empty())
        throw std::invalid_argument ("Subprocess: no program given");

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    auto arguments = options.arguments;
    auto environment = environmentWith (options.environment);
    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);
    // Joined now because building a string can allocate, and in the child another thread's copy of
    // the heap lock might never be released.
    const auto execFailure = "cannot run " + arguments.front() + "\n";

    // Closes the parent's copies on return and on a throw. The child leaves through exec or _exit,
    // which run no destructors.
    Descriptors descriptors;
    const int logDescriptor = openForAppending (options.logFile);
    descriptors.open.push_back (logDescriptor);
    int errorDescriptor = logDescriptor;

    if (! options.errorFile.empty())
        descriptors.open.push_back (errorDescriptor = openForAppending (options.errorFile));

    const int devNull = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    descriptors.open.push_back (devNull);
    // The caller's own descriptor is not added to the list above, so it remains the caller's to
    // close.
    const int inputDescriptor = options.standardInput >= 0 ? options.standardInput : devNull;

    // An orphan is not adopted by process 1 on every system, so the child compares its parent with
    // this pid.
    const pid_t parent = ::getpid();
    processId = ::fork();

    if (processId < 0)
        throw std::runtime_error (std::string ("fork failed: ") + std::strerror (errno));

    if (processId == 0)
    {
        ::setpgid (0, 0);
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        // The parent may have gone between fork and prctl.
        if (::getppid() != parent)
            ::_exit (127);

        ::dup2 (inputDescriptor, 0);
        ::dup2 (logDescriptor, 1);
        ::dup2 (errorDescriptor, 2);

        // This must follow the three dup2 calls: number 3 may be the log or input descriptor,
        // which is overwritten here.
        if (options.passedDescriptor >= 0)
        {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand.
            if (options.passedDescriptor == 3)
                ::fcntl (3, F_SETFD, 0);
            else
                ::dup2 (options.passedDescriptor, 3);
        }

        ::execvpe (argv[0], argv.data(), envp.data());
        // Reached only when exec fails. The constructor still succeeds in the parent, which learns
        // of the failure as exit code 127, with this text in the child's stderr.
        [[maybe_unused]] const auto written = ::write (2, execFailure.data(), execFailure.size());
        ::_exit (127);
    }

    // Also from this side, so that the group exists before anyone signals it.
    ::setpgid (processId, processId);
}

Subprocess::~Subprocess()
{
    stop (std::chrono::milliseconds (1000));
}

bool Subprocess::reapIfEnded()
{
    if (exitStatus.has_value())
        return true;

    // Looked at without reaping: while the leader is a zombie its group id cannot be
    // reused, so the group can still be signalled safely.
    siginfo_t info {};

    // With WNOHANG, waitid also returns 0 when the child has not ended; si_pid then stays 0, which
    // the comparison catches.
    if (::waitid (P_PID, (id_t) processId, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != processId)
        return false;

    ::kill (-processId, SIGKILL); // whatever it left running in its group

    int status = 0;
    ::waitpid (processId, &status, 0);
    exitStatus = status;
    return true;
}

bool Subprocess::isRunning()
{
    // More than a query: a child that has ended is reaped here and the rest of its group killed.
    return processId > 0 && ! reapIfEnded();
}

std::optional<int> Subprocess::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds (1);

    // The child is looked at before the clock, so even a zero timeout reports one that has already
    // ended.
    while (isRunning())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;

        std::this_thread::sleep_for (pause);
        // The pauses run 1, 2, 4, 8, 16, then 20 ms: short runs are noticed quickly, and long ones
        // cost few wake-ups.
        pause = std::min (pause * 2, std::chrono::milliseconds (20));
    }

    return exitStatus;
}

void Subprocess::signalGroup (int signalNumber)
{
    if (isRunning())
        ::kill (-processId, signalNumber);
}

void Subprocess::stop (std::chrono::milliseconds grace)
{
    if (! isRunning())
        return;

    ::kill (-processId, SIGTERM);

    // If the leader ended in time, waitForExit has already reaped it and killed its group.
    // Otherwise it is still unreaped, so its group id is valid for SIGKILL, and the blocking wait
    // records the status.
    if (! waitForExit (grace).has_value())
    {
        ::kill (-processId, SIGKILL);

        int status = 0;
        ::waitpid (processId, &status, 0);
        exitStatus = status;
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

int Subprocess::shellStatus (int status)
{
    // A wait without WUNTRACED reports an exit or a fatal signal, nothing else; SIGKILL (9) gives
    // 137.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

//==============================================================================
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in (text);

    // A final newline adds no empty line: "a\nb\n" gives two lines. Empty lines in between are
    // kept.
    for (std::string line; std::getline (in, line);)
        result.push_back (line);

    return result;
}

std::string readWholeFile (const std::string& path)
{
    // A file that cannot be opened reads as an empty string, without an error.
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProcessResult runProcess (const std::vector<std::string>& command, const EnvironmentChanges& environment,
                          std::chrono::milliseconds timeout)
{
    // Arrays and not literals, because mkstemp writes the chosen name over the X's.
    char outPath[] = "/tmp/velmoraeq-out-XXXXXX";
    char errPath[] = "/tmp/velmoraeq-err-XXXXXX";

    // Removed however the run ends.
    struct TemporaryFiles
    {
        std::vector<std::string> paths;
        ~TemporaryFiles()
        {
            for (const auto& p : paths)
                ::unlink (p.c_str());
        }
    } files;

    for (auto* path : { outPath, errPath })
    {
        const int descriptor = ::mkstemp (path);

        if (descriptor < 0)
            throw std::runtime_error (std::string ("cannot create ") + path + ": " + std::strerror (errno));

        ::close (descriptor);
        // Noted one by one, so that the first file is removed even if the second cannot be made.
        files.paths.emplace_back (path);
    }

    ProcessResult result;

    {
        Subprocess::Options options;
        options.arguments = command;
        options.environment = environment;
        // Files need no reader while the child runs; a full pipe would block it.
        options.logFile = outPath;
        options.errorFile = errPath;

        Subprocess process (options);

        if (const auto status = process.waitForExit (timeout))
        {
            result.exitCode = Subprocess::shellStatus (*status);
        }
        else
        {
            process.stop();
            result.timedOut = true;
        }
    }

    result.out = readWholeFile (outPath);
    result.err = readWholeFile (errPath);

    if (result.timedOut)
        result.err += "\n" + command.front() + " did not finish within "
                      + std::to_string (timeout.count()) + " ms and was killed\n";

    return result;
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
        // The last entry has no colon, so min turns npos into the length. "/bin:/usr/bin" gives
        // [0, 4) and [5, 13); start is then 14 and the loop ends.
        const auto end = std::min (directories.find (':', start), directories.size());
        const auto candidate = directories.substr (start, end - start) + "/" + name;

        if (::access (candidate.c_str(), X_OK) == 0)
            return true;

        start = end + 1;
    }

    return false;
}

Pipe::Pipe()
{
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        throw std::runtime_error (std::string ("pipe failed: ") + std::strerror (errno));
}

Pipe::~Pipe()
{
    closeEnd (0);
    closeEnd (1);
}

int Pipe::releaseWriteEnd() noexcept
{
    const auto end = ends[1];
    // The -1 tells closeEnd and the destructor that this end is no longer the pipe's; a second
    // call returns -1.
    ends[1] = -1;
    return end;
}

void Pipe::closeEnd (int index) noexcept
{
    if (ends[index] >= 0)
        ::close (ends[index]);

    // Forgotten once closed, as the system may give the same number to another file.
    ends[index] = -1;
}
