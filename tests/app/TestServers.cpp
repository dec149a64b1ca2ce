#include "TestServers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <unistd.h>

namespace
{
// libjack reports every refused connection while the server is still starting.
void quietJackError (const char*) {}
void printJackError (const char* message) { std::fprintf (stderr, "libjack: %s\n", message); }

struct QuietJackErrors
{
    QuietJackErrors()  { jack_set_error_function (quietJackError); }
    ~QuietJackErrors() { jack_set_error_function (printJackError); }
};

constexpr auto startTimeout = std::chrono::seconds (20);

void requireProgram (const std::string& name, const std::string& package)
{
    if (! isProgramOnPath (name))
        throw std::runtime_error (name + " is not installed (Debian package " + package
                                  + "); the application tests need it");
}

// A few fixed names rather than a new one per test: JACK keeps a machine-wide table
// of at most eight servers, and an entry left by a server that was killed is reclaimed
// only by a new server of the same name. A name whose server is alive (another run
// of these tests) is skipped.
constexpr int serverNamePool = 4;

// jackd needs about two seconds to shut down cleanly; killed earlier, it leaves its
// entry in that table.
constexpr auto jackStopGrace = std::chrono::seconds (8);
} // namespace

TestServers::TestServers (const std::string& logDirectory)
{
    requireProgram ("Xvfb", "xvfb");
    requireProgram ("jackd", "jackd2");

    startXvfb (logDirectory + "/xvfb.log");
    startJack (logDirectory + "/jackd.log");
}

TestServers::~TestServers()
{
    if (jackd != nullptr)
        jackd->stop (jackStopGrace);

    jackd.reset();
    xvfb.reset();
}

void TestServers::startXvfb (const std::string& logFile)
{
    // Xvfb picks a free display number itself and writes it to the descriptor
    // given with -displayfd once it accepts connections.
    int pipeDescriptors[2];

    if (::pipe2 (pipeDescriptors, O_CLOEXEC) != 0)
        throw std::runtime_error (std::string ("pipe failed: ") + std::strerror (errno));

    Subprocess::Options options;
    options.arguments = { "Xvfb", "-displayfd", "3", "-screen", "0",
                          std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24",
                          "-nolisten", "tcp", "-noreset" };
    options.logFile = logFile;
    options.passedDescriptor = pipeDescriptors[1];

    try
    {
        xvfb = std::make_unique<Subprocess> (options);
    }
    catch (...)
    {
        ::close (pipeDescriptors[0]);
        ::close (pipeDescriptors[1]);
        throw;
    }

    ::close (pipeDescriptors[1]);

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;

    while (number.empty() || number.back() != '\n')
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

        pollfd descriptor { pipeDescriptors[0], POLLIN, 0 };

        if (left.count() <= 0 || ::poll (&descriptor, 1, (int) left.count()) <= 0)
            break;

        char c;

        if (::read (pipeDescriptors[0], &c, 1) != 1)
            break;

        number += c;
    }

    ::close (pipeDescriptors[0]);

    if (number.empty() || number.back() != '\n')
        throw std::runtime_error ("Xvfb did not start (see " + logFile + ")");

    number.pop_back();
    displayName = ":" + number;
}

void TestServers::startJack (const std::string& logFile)
{
    for (int index = 1; index <= serverNamePool; ++index)
        if (tryStartJack ("velmoraeq-test-" + std::to_string (index), logFile))
            return;

    // "Too many servers already active" in the log: JACK's table is full of servers that
    // were killed under other names; with no jackd running, /dev/shm/jack-shm-registry can go.
    throw std::runtime_error ("no JACK server could be started under any of the test's "
                              + std::to_string (serverNamePool) + " names (see " + logFile + ")");
}

bool TestServers::tryStartJack (const std::string& name, const std::string& logFile)
{
    Subprocess::Options options;
    options.arguments = { "jackd", "--name", name, "--no-realtime",
                          "-d", "dummy", "-r", std::to_string (sampleRate), "-p", std::to_string (periodFrames) };
    options.logFile = logFile;
    auto server = std::make_unique<Subprocess> (options);

    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    const QuietJackErrors quiet;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (! server->isRunning())
            return false; // most likely a live server of this name

        jack_status_t status {};
        const auto openOptions = static_cast<jack_options_t> (JackNoStartServer | JackServerName);

        if (auto* client = jack_client_open ("VelmoraEQReady", openOptions, &status, name.c_str()))
        {
            jack_client_close (client);
            serverName = name;
            jackd = std::move (server);
            return true;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    server->stop (jackStopGrace);
    throw std::runtime_error ("jackd did not accept clients within the time-out (see " + logFile + ")");
}
