#include "TestServers.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr auto startTimeout = std::chrono::seconds (20);

void requireProgram (const std::string& name, const std::string& package)
{
    if (! isProgramOnPath (name))
        throw std::runtime_error (name + " is not installed (Debian package " + package
                                  + "); the application tests need it");
}
} // namespace

TestServers::TestServers (const std::string& logDirectory, bool withJack)
{
    requireProgram ("Xvfb", "xvfb");

    startXvfb (logDirectory + "/xvfb.log");

    if (withJack)
    {
        requireProgram ("jackd", "jackd2");
        jack = std::make_unique<JackServer> (logDirectory + "/jackd.log", sampleRate, periodFrames);
    }
}

TestServers::~TestServers()
{
    jack.reset();
    xvfb.reset();
}

void TestServers::startXvfb (const std::string& logFile)
{
    // Xvfb picks a free display number itself and writes it to the descriptor
    // given with -displayfd once it accepts connections.
    Pipe displayPipe;

    Subprocess::Options options;
    options.arguments = { "Xvfb", "-displayfd", "3", "-screen", "0",
                          std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24",
                          "-nolisten", "tcp", "-noreset" };
    options.logFile = logFile;
    options.passedDescriptor = displayPipe.writeEnd();

    xvfb = std::make_unique<Subprocess> (options);
    displayPipe.closeWriteEnd();

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;

    while (number.empty() || number.back() != '\n')
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

        pollfd descriptor { displayPipe.readEnd(), POLLIN, 0 };

        if (left.count() <= 0 || ::poll (&descriptor, 1, (int) left.count()) <= 0)
            break;

        char c;

        if (::read (displayPipe.readEnd(), &c, 1) != 1)
            break;

        number += c;
    }

    if (number.empty() || number.back() != '\n')
        throw std::runtime_error ("Xvfb did not start (see " + logFile + ")");

    number.pop_back();
    displayName = ":" + number;
}
