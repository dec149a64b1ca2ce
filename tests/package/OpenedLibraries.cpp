#include "OpenedLibraries.h"

#include "Subprocess.h"

#include <regex>

namespace OpenedLibraries
{
std::set<std::string> namesIn (const std::string& binary)
{
    // readelf prints each string of the section on a line of its own: "  [  1f40]  libX11.so.6".
    const auto dump = runProcess ({ "readelf", "--wide", "--string-dump=.rodata", binary });
    const std::regex line ("^\\s*\\[\\s*[0-9a-f]+\\]\\s+(lib[A-Za-z0-9_+-]+\\.so\\.[0-9][0-9.]*)$");
    std::set<std::string> names;

    for (const auto& text : linesOf (dump.out))
    {
        std::smatch match;
        if (std::regex_match (text, match, line))
            names.insert (match[1]);
    }

    return names;
}

std::map<std::string, std::string> owningPackages (const std::set<std::string>& names)
{
    // One query for all: dpkg reads its whole file database each time.
    std::vector<std::string> command { "dpkg-query", "--search" };
    for (const auto& name : names)
        command.push_back (std::string ("*/") + VELMORAEQ_LIBRARY_ARCHITECTURE + "/" + name);

    std::map<std::string, std::string> owners;
    if (names.empty())
        return owners;

    // "libx11-6:amd64: /usr/lib/x86_64-linux-gnu/libX11.so.6"
    const std::regex line ("^([^:,]+)[^ ]*: .*/([^/]+)$");

    for (const auto& text : linesOf (runProcess (command).out))
    {
        std::smatch match;
        if (std::regex_match (text, match, line) && names.count (match[2]) > 0)
            owners.emplace (match[2], match[1]);
    }

    return owners;
}
} // namespace OpenedLibraries
