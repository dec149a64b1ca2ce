#pragma once

// What the package's tests share: the .deb that scripts/package.sh made, its
// programs' installed paths, and running a checker on it.

#include <gtest/gtest.h>

#include "Subprocess.h"

#include <juce_core/juce_core.h>

#include <string>
#include <unistd.h>

namespace packagetest
{
inline const std::string debFile = VELMORAEQ_DEB_FILE;
inline const std::string packageName = VELMORAEQ_PACKAGE_NAME;

// Checkers print in the C locale's words, and man lays pages out for no terminal.
inline const EnvironmentChanges plainEnvironment { { "LC_ALL", "C.UTF-8" }, { "LANG", std::nullopt }, { "MANPAGER", "cat" }, { "PAGER", "cat" } };

inline ProcessResult run (const std::vector<std::string>& command, EnvironmentChanges environment = {})
{
    for (const auto& change : plainEnvironment)
        environment.insert (change);

    return runProcess (command, environment);
}

inline std::string describe (const ProcessResult& result)
{
    return "exit " + std::to_string (result.exitCode) + "\n--- stdout\n" + result.out + "--- stderr\n" + result.err;
}

inline bool contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

// Skips the calling test, saying why, unless the .deb is there.
#define VELMORAEQ_NEED_DEB()                                                                                  \
    if (! juce::File (packagetest::debFile).existsAsFile())                                                   \
        FAIL() << packagetest::debFile << " is missing: make it with scripts/package.sh first";

// Installing and purging need root (apt-get); scripts/test.sh runs this stage as root.
#define VELMORAEQ_NEED_ROOT()                                                                                 \
    if (::geteuid() != 0)                                                                                     \
        GTEST_SKIP() << "installing the package needs root: run ctest -L package as root (scripts/test.sh does)";
} // namespace packagetest
