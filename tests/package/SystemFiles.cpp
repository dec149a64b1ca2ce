/*
 * Takes snapshots of the system as sorted sets of strings, which can be written to a file, one
 * entry a line, and read back, so that a later process can compare them with a new snapshot. A
 * folder that cannot be read adds nothing further to the paths, while a failed dpkg-query or an
 * unusable file throws.
 */
#include "SystemFiles.h"

#include "Subprocess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

std::set<std::string> SystemFiles::listPaths()
{
    std::set<std::string> paths;

    for (const auto* root : { "/usr", "/etc", "/opt", "/var/lib/dpkg/info" })
    {
        std::error_code error;
        fs::recursive_directory_iterator it (root, fs::directory_options::skip_permission_denied, error), end;

        // A root that does not exist gives an error at once and an empty walk; an error on the way
        // ends that root's walk and keeps the paths found so far.
        for (; ! error && it != end; it.increment (error))
            paths.insert (it->path().string());
    }

    return paths;
}

std::set<std::string> SystemFiles::installedPackages()
{
    const auto result = runProcess ({ "dpkg-query", "-W", "-f", "${db:Status-Abbrev} ${Package}\n" });

    if (result.exitCode != 0)
        throw std::runtime_error ("dpkg-query failed: " + result.err);

    std::set<std::string> names;

    // "ii  name": installed; packages removed but not purged ("rc") count as absent.
    for (const auto& line : linesOf (result.out))
        if (line.rfind ("ii ", 0) == 0)
            names.insert (line.substr (line.find_last_of (' ') + 1));

    return names;
}

void SystemFiles::save (const std::set<std::string>& lines, const std::string& file)
{
    fs::create_directories (fs::path (file).parent_path());
    std::ofstream out (file);

    for (const auto& line : lines)
        out << line << '\n';

    if (! out)
        throw std::runtime_error ("cannot write " + file);
}

std::set<std::string> SystemFiles::load (const std::string& file)
{
    std::ifstream in (file);

    if (! in)
        throw std::runtime_error ("cannot read " + file);

    std::set<std::string> lines;

    for (std::string line; std::getline (in, line);)
        lines.insert (line);

    return lines;
}

std::set<std::string> SystemFiles::difference (const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::set<std::string> result;
    // Both inputs must be sorted by the same order, which std::set guarantees.
    std::set_difference (a.begin(), a.end(), b.begin(), b.end(), std::inserter (result, result.end()));
    return result;
}
