/*
 * Mounts a tmpfs in the constructor and detaches it in the destructor, keeping either the mounted
 * flag or the error text for the caller to check first. The fill takes the free space from statvfs
 * and writes the excess as one file, so whatever is already on the disk counts.
 */
#include "SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

SmallDisk::SmallDisk (const std::string& mountPoint, const std::string& size)
    : folder (mountPoint)
{
    ::mkdir (folder.c_str(), 0755);

    if (::mount ("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0)
        mounted = true;
    else
        error = std::strerror (errno);
}

SmallDisk::~SmallDisk()
{
    // Lazily: a file still open elsewhere must not keep the mount alive.
    if (mounted)
        ::umount2 (folder.c_str(), MNT_DETACH);

    ::rmdir (folder.c_str());
}

std::uint64_t SmallDisk::freeBytes() const
{
    // The struct keyword is needed: the function of the same name hides the type.
    struct statvfs status {};
    return ::statvfs (folder.c_str(), &status) == 0 ? (std::uint64_t) status.f_bavail * status.f_frsize : 0;
}

bool SmallDisk::leaveFree (std::uint64_t bytes) const
{
    const auto available = freeBytes();

    if (available <= bytes)
        return true;

    const auto descriptor = ::open ((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return false;

    // With 1044480 bytes available and 16384 to keep, the filler takes 1028096.
    const std::vector<char> zeros (available - bytes);
    const auto written = ::write (descriptor, zeros.data(), zeros.size());
    ::close (descriptor);
    return written == (ssize_t) zeros.size();
}
