#pragma once

#include <map>
#include <set>
#include <string>

// The shared libraries that a program opens itself at run time (dlopen), which its
// ELF header does not list: the names in its read-only data that look like a
// library's versioned name (libX11.so.6). Unversioned development names
// (libjack.so) are left out: the framework tries them only after the versioned one.
namespace OpenedLibraries
{
std::set<std::string> namesIn (const std::string& binary);

// The installed packages that hold these libraries for this machine's architecture,
// by library name; a library that no package holds is missing from the map.
std::map<std::string, std::string> owningPackages (const std::set<std::string>& names);
} // namespace OpenedLibraries
