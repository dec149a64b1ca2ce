/*
 * Starts the display server first and the optional audio server second; a missing jackd ends
 * construction with an error that names the package to install.
 */
#include "TestServers.h"

#include <stdexcept>

namespace
{
void requireProgram (const std::string& name, const std::string& package)
{
    if (! isProgramOnPath (name))
        throw std::runtime_error (name + " is not installed (Debian package " + package
                                  + "); the application tests need it");
}
} // namespace

TestServers::TestServers (const std::string& logDirectory, bool withJack)
{
    xvfb = std::make_unique<XvfbServer> (logDirectory + "/xvfb.log", screenWidth, screenHeight);

    if (withJack)
    {
        requireProgram ("jackd", "jackd2");
        jack = std::make_unique<JackServer> (logDirectory + "/jackd.log", sampleRate, periodFrames);
    }
}

TestServers::~TestServers()
{
    // JACK goes down first, the reverse of the start order.
    jack.reset();
    xvfb.reset();
}
