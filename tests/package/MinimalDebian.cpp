/*
 * Builds a small Debian tree once, packs it into a cached tarball, and unpacks that tarball for
 * each fresh tree. Commands then run in the tree through a shell script that sets up mounts in a
 * private namespace and changes root. `create` must come before anything that runs inside; it
 * makes the tarball first if there is none. Preparation steps throw when a command fails, whereas
 * `run` and `apt` hand the result back for the caller to judge. The cache folder also holds apt's
 * downloads, shared by all trees.
 */
#include "MinimalDebian.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{
// The locale is fixed because the host's own need not exist in a minimal tree.
const EnvironmentChanges quietApt { { "DEBIAN_FRONTEND", "noninteractive" }, { "LC_ALL", "C.UTF-8" }, { "LANG", std::nullopt } };

void require (const ProcessResult& result, const std::string& what)
{
    if (result.exitCode != 0)
        throw std::runtime_error (what + " failed (exit " + std::to_string (result.exitCode) + "):\n" + result.out + result.err);
}

// The Debian archive that this machine's apt uses: the first URI of its deb822
// sources, else the first "deb" line of sources.list.
std::string mirror()
{
    std::smatch match;
    const std::string sources = fs::exists ("/etc/apt/sources.list.d/debian.sources")
                                    ? readWholeFile ("/etc/apt/sources.list.d/debian.sources") : "";

    // Group 1 ties the match to the start of a line, so a commented-out entry is passed over.
    // `match` points into `sources`, which must therefore stay alive and unchanged until the
    // result is copied out.
    if (std::regex_search (sources, match, std::regex ("(^|\n)URIs:\\s*(\\S+)")))
        return match[2];

    const std::string list = fs::exists ("/etc/apt/sources.list") ? readWholeFile ("/etc/apt/sources.list") : "";

    // Options in square brackets may stand before the address and take group 2, so the address is
    // group 3. "deb-src" lines do not match, as white space must follow "deb".
    if (std::regex_search (list, match, std::regex ("(^|\n)deb\\s+(\\[[^\\]]*\\]\\s+)?(\\S+)")))
        return match[3];

    throw std::runtime_error ("no Debian mirror in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list");
}

void removeTree (const std::string& folder)
{
    // --one-file-system: should anything still be mounted in the tree, it is left alone.
    require (runProcess ({ "rm", "-rf", "--one-file-system", folder }), "removing " + folder);
}

// Name resolution and apt's sources as the host has them.
void copyHostSettings (const std::string& root)
{
    // The tree's own list goes first: on a host that has only debian.sources it would otherwise
    // remain as a second source.
    fs::remove (root + "/etc/apt/sources.list");

    for (const auto* file : { "/etc/resolv.conf", "/etc/apt/sources.list", "/etc/apt/sources.list.d/debian.sources" })
        if (fs::exists (file))
            fs::copy_file (file, root + file, fs::copy_options::overwrite_existing);
}
} // namespace

std::string MinimalDebian::tarball() { return std::string (cacheFolder) + "/bookworm-minbase.tar"; }

void MinimalDebian::makeTarball()
{
    const std::string work = std::string (cacheFolder) + "/bootstrap";
    // Clears what an interrupted earlier attempt may have left.
    removeTree (work);
    fs::create_directories (std::string (cacheFolder) + "/archives/partial");

    require (runProcess ({ "debootstrap", "--variant=minbase", "bookworm", work, mirror() }, quietApt, std::chrono::minutes (20)),
             "debootstrap");
    copyHostSettings (work);

    // The package lists go into the tarball: each run then installs without
    // downloading them again.
    MinimalDebian bootstrap (work);
    require (bootstrap.run ({ "apt-get", "update" }, quietApt), "apt-get update in the new tree");

    // debootstrap's own downloads (the download cache is mounted over them inside).
    for (const auto& entry : fs::directory_iterator (work + "/var/cache/apt/archives"))
        if (entry.path().extension() == ".deb")
            fs::remove (entry.path());

    // Packed under another name and renamed when complete, because `create` only asks whether the
    // tarball exists and would accept a half-written one.
    const auto partial = tarball() + ".partial";
    require (runProcess ({ "tar", "-C", work, "-cf", partial, "." }), "packing " + work);
    fs::rename (partial, tarball());
    removeTree (work);
}

void MinimalDebian::create()
{
    if (! fs::exists (tarball()))
        makeTarball();

    // Unpacking over an old tree would keep files that the tarball does not have.
    remove();
    fs::create_directories (root);
    require (runProcess ({ "tar", "-C", root, "-xf", tarball() }), "unpacking " + tarball());
    // Copied again because the tarball may be older than the host's current name servers and
    // sources.
    copyHostSettings (root);
    // The script mounts the X sockets only where this folder exists in the tree.
    fs::create_directories (root + "/tmp/.X11-unix");
}

void MinimalDebian::remove() { removeTree (root); }

std::vector<std::string> MinimalDebian::commandInside (const std::vector<std::string>& command) const
{
    // The mounts belong to the command's own namespace and go with it.
    static const std::string script = R"(set -e
root=$1; archives=$2; shift 2
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
if [ -d /tmp/.X11-unix ] && [ -d "$root/tmp/.X11-unix" ]; then mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; fi
mount --bind "$archives" "$root/var/cache/apt/archives"
exec chroot "$root" "$@")";

    // After -c and the script, sh takes "minimal-debian" as $0, the tree as $1 and the archives as
    // $2; `shift 2` leaves just the command for chroot. With an empty `command` the result is a
    // prefix to which a caller can append a program. Each stage replaces itself by exec, so the
    // process started becomes the command itself.
    std::vector<std::string> full { "unshare", "--mount", "--propagation", "private", "--",
                                    "sh", "-c", script, "minimal-debian", root, std::string (cacheFolder) + "/archives" };
    full.insert (full.end(), command.begin(), command.end());
    return full;
}

ProcessResult MinimalDebian::run (const std::vector<std::string>& command, const EnvironmentChanges& environment) const
{
    return runProcess (commandInside (command), environment, std::chrono::minutes (15));
}

ProcessResult MinimalDebian::apt (const std::vector<std::string>& arguments) const
{
    // apt itself deletes what it downloaded; kept, the next run downloads nothing.
    std::vector<std::string> command { "apt", "-y", "-o", "APT::Keep-Downloaded-Packages=true" };
    command.insert (command.end(), arguments.begin(), arguments.end());

    auto result = run (command, quietApt);

    // The second attempt is made only if the update succeeds; otherwise the first failure is
    // returned.
    if (result.exitCode != 0 && run ({ "apt-get", "update" }, quietApt).exitCode == 0)
        result = run (command, quietApt);

    return result;
}

std::vector<std::string> MinimalDebian::installedPackages() const
{
    // The host's dpkg-query reads the tree's database directly, so this needs no mounts.
    const auto result = runProcess ({ "dpkg-query", "--admindir=" + root + "/var/lib/dpkg", "-W", "-f=${db:Status-Abbrev} ${Package}\n" });
    require (result, "dpkg-query");

    std::vector<std::string> names;

    // A line such as "ii  fontconfig" gives "fontconfig", the part after the last space. Packages
    // in other states, such as "rc" (removed, settings kept), are left out.
    for (const auto& line : linesOf (result.out))
        if (line.rfind ("ii ", 0) == 0)
            names.push_back (line.substr (line.find_last_of (' ') + 1));

    return names;
}
