#pragma once

#include <set>
#include <string>

// What installing a package may change on this system, to compare before and after:
// the paths under the folders that packages install into, and the packages installed.
namespace SystemFiles
{
// Every file, link and folder under /usr, /etc, /opt and dpkg's own records; links
// are listed, not followed.
std::set<std::string> listPaths();

// The names of the installed packages (dpkg-query).
std::set<std::string> installedPackages();

void save (const std::set<std::string>& lines, const std::string& file);
std::set<std::string> load (const std::string& file);

// The members of `a` that are not in `b`.
std::set<std::string> difference (const std::set<std::string>& a, const std::set<std::string>& b);
} // namespace SystemFiles
