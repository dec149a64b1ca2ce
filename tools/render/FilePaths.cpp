/*
 * Turns a path the user typed into the one file a write will land on, and answers what a path
 * names. Lookups go to system calls such as lstat, readlink and realpath, while
 * std::filesystem::path only joins and splits the text. fromArgument makes a path absolute;
 * resolveOutput then follows links one at a time, because the last may point at a file that does
 * not exist yet. Nothing is cached, so an answer holds only for the moment of the call.
 */
#include "FilePaths.h"

#include "Failure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FilePaths
{
namespace
{
std::string readLink (const std::filesystem::path& link)
{
    std::vector<char> buffer (PATH_MAX);

    for (;;)
    {
        // readlink cuts a long target without an error and adds no terminator, so a result that
        // fills the buffer counts as cut short and is read again at twice the size.
        const auto length = ::readlink (link.c_str(), buffer.data(), buffer.size());

        if (length < 0)
            return {};

        if ((size_t) length < buffer.size())
            return std::string (buffer.data(), (size_t) length);

        buffer.resize (buffer.size() * 2);
    }
}

std::string cannotWrite (const std::filesystem::path& output, const std::string& reason)
{
    return "cannot write " + output.string() + ": " + reason;
}
} // namespace

std::filesystem::path fromArgument (const std::string& argument)
{
    const std::filesystem::path path (argument);

    if (path.is_absolute())
        return path;

    std::unique_ptr<char, decltype (&std::free)> folder (::getcwd (nullptr, 0), &std::free);
    return folder != nullptr ? std::filesystem::path (folder.get()) / path : path;
}

std::filesystem::path resolveOutput (const std::filesystem::path& output)
{
    auto current = output;

    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0;; ++hops)
    {
        struct stat status {};

        if (::lstat (current.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
            break;

        if (hops == 40)
            throw Failure { exitBadOutput, cannotWrite (output, std::strerror (ELOOP)) };

        const std::filesystem::path target (readLink (current));

        if (target.empty())
            throw Failure { exitBadOutput, cannotWrite (output, std::strerror (errno)) };

        // A relative target starts from the folder that holds the link: /a/link pointing to
        // b/c.wav gives /a/b/c.wav.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }

    auto folder = current.parent_path();

    // A bare name such as out.wav has an empty parent, which realpath would refuse.
    if (folder.empty())
        folder = ".";

    std::unique_ptr<char, decltype (&std::free)> real (::realpath (folder.c_str(), nullptr), &std::free);

    if (real == nullptr || ! isFolder (real.get()))
        throw Failure { exitBadOutput, cannotWrite (output, "folder " + folder.string() + " does not exist") };

    return std::filesystem::path (real.get()) / current.filename();
}

bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa {}, sb {};

    if (::stat (a.c_str(), &sa) != 0 || ::stat (b.c_str(), &sb) != 0)
        return false;

    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isFolder (const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode);
}

bool isRegularFile (const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat (path.c_str(), &status) == 0 && S_ISREG (status.st_mode);
}

bool exists (const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat (path.c_str(), &status) == 0;
}
} // namespace FilePaths
