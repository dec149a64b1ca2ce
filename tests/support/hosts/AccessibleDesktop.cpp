/*
 * Runs the probe program anew for each query or action and turns its result into C++ values.
 * runProbe passes on the caller's arguments, waits and reads the output back from a file in the
 * work folder; activate needs just the success flag, while window parses the lines into widgets.
 * Calls with the same work folder share that file, so they must not overlap.
 */
#include "AccessibleDesktop.h"

#include "Subprocess.h"

#include <filesystem>

AccessibleDesktop::AccessibleDesktop (std::string probeProgram, std::string displayName, std::string applicationName, std::string workFolder)
    : probe (std::move (probeProgram)), display (std::move (displayName)), application (std::move (applicationName)), work (std::move (workFolder))
{
}

bool AccessibleDesktop::runProbe (const std::vector<std::string>& arguments, std::string& output) const
{
    const auto outputFile = work + "/accessibility-probe.out";
    std::filesystem::remove (outputFile);

    Subprocess::Options options;
    options.arguments = { probe, application };
    options.arguments.insert (options.arguments.end(), arguments.begin(), arguments.end());
    // An inherited AT_SPI_BUS_ADDRESS would win over the bus that the display names and lead the
    // probe to another desktop.
    options.environment = { { "DISPLAY", display }, { "DBUS_SESSION_BUS_ADDRESS", std::nullopt }, { "AT_SPI_BUS_ADDRESS", std::nullopt } };
    options.logFile = outputFile;
    options.errorFile = work + "/accessibility-probe.log";
    Subprocess process (options);

    const auto status = process.waitForExit (std::chrono::seconds (60));
    output = readWholeFile (outputFile);
    return status && Subprocess::shellStatus (*status) == 0;
}

bool AccessibleDesktop::activate (const std::string& container, const std::string& item) const
{
    std::string output;
    return runProbe ({ "activate", container, item }, output);
}

std::vector<AccessibleDesktop::Widget> AccessibleDesktop::window (const std::string& title) const
{
    std::string output;

    if (! runProbe ({ "window", title }, output))
        return {};

    std::vector<Widget> widgets;

    for (const auto& line : linesOf (output))
    {
        const auto open = line.find ('['), close = line.find ("] ", open);

        if (open == std::string::npos || close == std::string::npos)
            continue;

        // "    [push button] OK" has its bracket at 4, giving depth 2, role "push button" and name
        // "OK".
        widgets.push_back ({ (int) open / 2, line.substr (open + 1, close - open - 1), line.substr (close + 2) });
    }

    return widgets;
}
