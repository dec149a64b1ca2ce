/*
 * Carries out libsndfile's file access with system calls on one descriptor, turning the user
 * pointer back into the object each time. Failed calls go through fail(), so getError() can still
 * tell of them when the library has ignored them.
 */
#include "DescriptorIo.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

SF_VIRTUAL_IO DescriptorIo::callbacks() noexcept
{
    return { length, seek, read, write, tell };
}

void DescriptorIo::fail (int error) noexcept
{
    // Later errors are often consequences of the first, so they are not kept. An error of 0
    // becomes EIO, as 0 means no failure.
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;
}

sf_count_t DescriptorIo::length (void* self)
{
    auto& io = *static_cast<DescriptorIo*> (self);
    struct stat status {};

    if (::fstat (io.descriptor, &status) != 0)
    {
        io.fail (errno);
        return -1;
    }

    return (sf_count_t) status.st_size;
}

sf_count_t DescriptorIo::seek (sf_count_t offset, int whence, void* self)
{
    auto& io = *static_cast<DescriptorIo*> (self);
    const auto position = ::lseek (io.descriptor, (off_t) offset, whence);

    if (position < 0)
        io.fail (errno);

    return (sf_count_t) position;
}

sf_count_t DescriptorIo::read (void* data, sf_count_t count, void* self)
{
    auto& io = *static_cast<DescriptorIo*> (self);
    sf_count_t done = 0;

    while (done < count)
    {
        const auto got = ::read (io.descriptor, static_cast<char*> (data) + done, (size_t) (count - done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            io.fail (errno);

        // 0 is the end of the file: a short count, with no error recorded.
        if (got <= 0)
            break;

        done += got;
    }

    return done;
}

sf_count_t DescriptorIo::write (const void* data, sf_count_t count, void* self)
{
    auto& io = *static_cast<DescriptorIo*> (self);
    sf_count_t done = 0;

    while (done < count)
    {
        const auto put = ::write (io.descriptor, static_cast<const char*> (data) + done, (size_t) (count - done));

        if (put < 0 && errno == EINTR)
            continue;

        if (put <= 0)
        {
            // A write that accepts nothing sets no errno and would be repeated without end, so it
            // counts as a full disk.
            io.fail (put < 0 ? errno : ENOSPC);
            break;
        }

        done += put;
    }

    return done;
}

sf_count_t DescriptorIo::tell (void* self)
{
    return seek (0, SEEK_CUR, self);
}
