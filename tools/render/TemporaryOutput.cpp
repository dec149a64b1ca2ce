#include "TemporaryOutput.h"

#include "Failure.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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

void removePendingTemporariesAndExit (int signalNumber)
{
    for (size_t i = 0; i < maximumPending; ++i)
        if (slotInUse[i].load() && pendingPaths[i][0] != 0)
            ::unlink (pendingPaths[i].data());

    ::_exit (128 + signalNumber);
}
} // namespace

TemporaryOutput::TemporaryOutput (const juce::File& targetFile)
    : target (targetFile)
{
    auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();

    // Claimed before the file exists, so a signal never leaves an unnamed file behind.
    slot = claimSlot (pattern);
    const auto fd = ::mkstemp (pattern.data());

    if (fd < 0)
    {
        const auto error = errno;
        releaseSlot (slot);
        throw Failure { exitBadOutput, "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (error)) };
    }

    if (slot >= 0)
        std::memcpy (pendingPaths[(size_t) slot].data(), pattern.c_str(), pattern.size() + 1);

    // mkstemp makes a private file; give the result the mode a new file (or the replaced one) would have.
    struct stat existing {};
    mode_t mode;

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
    {
        mode = existing.st_mode & 07777;
    }
    else
    {
        mode = 0666 & ~processFileMask();
    }

    ::fchmod (fd, mode);
    ::close (fd);

    file = juce::File (juce::String::fromUTF8 (pattern.c_str()));
}

TemporaryOutput::~TemporaryOutput()
{
    if (! committed)
        file.deleteFile();

    releaseSlot (slot);
}

void TemporaryOutput::commit()
{
    if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        throw Failure { exitRenderFailed, "cannot replace " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)) };

    committed = true;
}

void TemporaryOutput::removePendingFilesOnSignals()
{
    processFileMask();

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, removePendingTemporariesAndExit);
}
