/*
 * Opens sound files with libsndfile from a path, virtual I/O or a descriptor, one at a time across
 * threads. All three forms pass through openSerialised, which returns null and fills in the reason
 * on failure.
 */
#include "OpenSoundFile.h"

#include <mutex>

namespace
{
std::mutex openLock;

template <typename Open>
SNDFILE* openSerialised (Open&& open, std::string& failureReason)
{
    const std::lock_guard<std::mutex> guard (openLock);
    auto* handle = open();

    if (handle == nullptr)
    {
        // Without a handle the library keeps its error in global state, so it is read before the
        // lock lets another open overwrite it.
        failureReason = sf_strerror (nullptr);

        while (! failureReason.empty() && failureReason.back() == '.')
            failureReason.pop_back();
    }

    return handle;
}
} // namespace

SNDFILE* openSoundFile (const std::filesystem::path& path, int mode, SF_INFO& info, std::string& failureReason)
{
    return openSerialised ([&] { return sf_open (path.c_str(), mode, &info); }, failureReason);
}

SNDFILE* openSoundFile (SF_VIRTUAL_IO& io, void* userData, int mode, SF_INFO& info, std::string& failureReason)
{
    return openSerialised ([&] { return sf_open_virtual (&io, mode, &info, userData); }, failureReason);
}

SNDFILE* openSoundFile (int descriptor, int mode, SF_INFO& info, std::string& failureReason)
{
    // SF_FALSE: closing the sound file leaves the descriptor open, and the caller still owns it.
    return openSerialised ([&] { return sf_open_fd (descriptor, mode, &info, SF_FALSE); }, failureReason);
}
