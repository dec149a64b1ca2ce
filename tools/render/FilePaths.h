#pragma once

#include <filesystem>
#include <string>

// File names as the kernel sees them: bytes, whatever their encoding, and ".." taken
// after the symlink before it, as open() does, never folded away as text.
namespace FilePaths
{
// A command-line argument as a path: relative ones under the working folder,
// otherwise untouched.
std::filesystem::path fromArgument (const std::string& argument);

// The file that writing `output` really replaces: symlinks followed to their end (a
// link to a missing file names the file to make), in the real folder that holds it.
// Throws a Failure (exit 5) when that folder does not exist or the links loop.
std::filesystem::path resolveOutput (const std::filesystem::path& output);

// Same file (device and inode), by any name; false when either cannot be looked up.
bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b);

bool isFolder (const std::filesystem::path& path);     // following symlinks
bool isRegularFile (const std::filesystem::path& path); // following symlinks
bool exists (const std::filesystem::path& path);        // anything at all, a dangling link too
} // namespace FilePaths
