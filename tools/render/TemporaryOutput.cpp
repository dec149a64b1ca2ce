#include "TemporaryOutput.h"

#include "Failure.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The signal handler may only read plain memory: one fixed path per file being
// written at once (a batch writes one per worker), claimed with an atomic flag.
constexpr size_t maximumPending = 256;
constexpr size_t maximumPathLength = 4096;

std::array<std::atomic<bool>, maximumPending> slotInUse {};
std::array<std::array<char, maximumPathLength>, maximumPending> pendingPaths {};

int claimSlot (const std::string& path)
{
    if (path.size() >= maximumPathLength)
        return -1;

    for (size_t i = 0; i < maximumPending; ++i)
    {
        bool expected = false;

        if (slotInUse[i].compare_exchange_strong (expected, true))
        {
            std::memcpy (pendingPaths[i].data(), path.c_str(), path.size() + 1);
            return (int) i;
        }
    }

    return -1;
}

void releaseSlot (int slot)
{
    if (slot < 0)
        return;

    pendingPaths[(size_t) slot][0] = 0;
    slotInUse[(size_t) slot].store (false);
}

// umask can only be read by setting it, which races with other threads: it is
// read once, at start (removePendingFilesOnSignals), before any worker runs.
mode_t processFileMask()
{
    static const auto mask = []
    {
        const auto current = ::umask (0);
        ::umask (current);
        return current;
    }();

    return mask;
}

void removePendingTemporaries()
{
    for (size_t i = 0; i < maximumPending; ++i)
        if (slotInUse[i].load() && pendingPaths[i][0] != 0)
            ::unlink (pendingPaths[i].data());
}

// Interruptions end the run with the shell's status for them.
void removePendingTemporariesAndExit (int signalNumber)
{
    removePendingTemporaries();
    ::_exit (128 + signalNumber);
}

// Crashes and aborts end as they would have, core dump included, once the files are gone.
void removePendingTemporariesAndDie (int signalNumber)
{
    removePendingTemporaries();
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

void installUnlessIgnored (int signalNumber, void (*handler) (int))
{
    struct sigaction previous {};

    if (::sigaction (signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;

    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

TemporaryOutput::TemporaryOutput (const std::filesystem::path& targetFile, const std::string& displayName)
    : target (targetFile), name (displayName)
{
    auto pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();

    // The file and its name in the slot appear together for the signal handlers.
    sigset_t all, previous;
    sigfillset (&all);
    ::pthread_sigmask (SIG_BLOCK, &all, &previous);
    slot = claimSlot (pattern);
    descriptor = ::mkostemp (pattern.data(), O_CLOEXEC);
    const auto error = errno;

    if (descriptor >= 0 && slot >= 0)
        std::memcpy (pendingPaths[(size_t) slot].data(), pattern.c_str(), pattern.size() + 1);

    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);

    if (descriptor < 0)
    {
        releaseSlot (slot);
        throw Failure { exitBadOutput, "cannot write " + name + ": " + std::strerror (error) };
    }

    // mkstemp makes a private file; give the result the mode a new file (or the replaced one) would have.
    struct stat existing {};
    const auto mode = ::stat (target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~processFileMask());
    ::fchmod (descriptor, mode);

    path = pattern;
}

TemporaryOutput::~TemporaryOutput()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! committed)
        ::unlink (path.c_str());

    releaseSlot (slot);
}

void TemporaryOutput::commit()
{
    // Some file systems report a failed write only here.
    const auto closed = ::close (descriptor);
    const auto closeError = errno;
    descriptor = -1;

    if (closed != 0)
        throw Failure { exitRenderFailed, "writing " + name + " failed: " + std::strerror (closeError) };

    if (::rename (path.c_str(), target.c_str()) != 0)
        throw Failure { exitRenderFailed, "cannot replace " + name + ": " + std::strerror (errno) };

    committed = true;
}

void TemporaryOutput::removePendingFilesOnSignals()
{
    processFileMask();

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        installUnlessIgnored (signalNumber, removePendingTemporariesAndExit);

    for (const auto signalNumber : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        installUnlessIgnored (signalNumber, removePendingTemporariesAndDie);

    // EFBIG from write() instead of death, so the write fails like any other.
    ::signal (SIGXFSZ, SIG_IGN);
}
