#pragma once

#include "Subprocess.h"

#include <string>
#include <vector>

// A minimal Debian 12 (debootstrap --variant=minbase bookworm) in a folder, as a new
// user's system may be: no X libraries, no font, no JACK. debootstrap runs once per
// machine, from the mirror that apt already uses, into a tarball kept outside the
// repository (cacheFolder); each run unpacks a fresh copy of it.
//
// Commands run inside through chroot in a mount namespace of their own, which holds
// /proc, /sys, /dev, the host's X sockets (/tmp/.X11-unix, for an Xvfb outside) and
// a download cache for apt: the mounts vanish with the command however it ends, so
// nothing is ever left mounted into the tree.
class MinimalDebian
{
public:
    static constexpr const char* cacheFolder = "/var/cache/velmoraeq-tests";

    explicit MinimalDebian (std::string rootFolder) : root (std::move (rootFolder)) {}

    // Makes the tarball when it is missing, then unpacks a fresh tree in place of any
    // old one. Throws, saying what failed.
    void create();

    // Deletes the tree (never crossing into a file system mounted under it).
    void remove();

    // The command line that runs `command` inside the tree.
    std::vector<std::string> commandInside (const std::vector<std::string>& command) const;

    ProcessResult run (const std::vector<std::string>& command, const EnvironmentChanges& environment = {}) const;

    // apt-get as a user runs it, non-interactive; the package lists in the tarball may
    // have aged, so a failed run is tried once more after apt-get update.
    ProcessResult apt (const std::vector<std::string>& arguments) const;

    // The installed packages, "name" each.
    std::vector<std::string> installedPackages() const;

    // A path inside the tree, as seen from outside.
    std::string outside (const std::string& pathInside) const { return root + pathInside; }

    const std::string& folder() const noexcept { return root; }

private:
    static std::string tarball();
    static void makeTarball();

    std::string root;
};
