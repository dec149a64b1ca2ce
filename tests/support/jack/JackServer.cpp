#include "JackServer.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <jack/jack.h>

namespace
{
// libjack reports every refused connection while the server is still starting.
void quietJack (const char*) {}
void printJackError (const char* message) { std::fprintf (stderr, "libjack: %s\n", message); }

struct QuietJack
{
    QuietJack()
    {
        jack_set_error_function (quietJack);
        jack_set_info_function (quietJack);
    }

    ~QuietJack()
    {
        jack_set_error_function (printJackError);
        jack_set_info_function (quietJack);
    }
};

constexpr auto startTimeout = std::chrono::seconds (20);

// A few fixed names rather than a new one per test (say, with the process id in it):
// JACK keeps a machine-wide table of at most eight servers, and an entry left by a
// server that was killed is reclaimed only by a new server of the same name. A
// name whose server is alive (another run of these tests) is skipped.
constexpr int serverNamePool = 4;

// jackd needs about two seconds to shut down cleanly; killed earlier, it leaves its
// entry in that table.
constexpr auto stopGrace = std::chrono::seconds (8);

bool answers (const std::string& name)
{
    jack_status_t status {};
    const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName);

    if (auto* client = jack_client_open ("VelmoraEQReady", options, &status, name.c_str()))
    {
        jack_client_close (client);
        return true;
    }

    return false;
}

std::string tailOf (const std::string& text, size_t lines)
{
    auto start = text.size();

    for (size_t found = 0; start > 0 && found <= lines; --start)
        if (text[start - 1] == '\n')
            ++found;

    return text.substr (start);
}
} // namespace

JackServer::JackServer (const std::string& logFile, int sampleRate, int periodFrames)
    : log (logFile), rate (sampleRate), period (periodFrames)
{
    if (! isProgramOnPath ("jackd"))
        throw std::runtime_error ("jackd is not installed (Debian package jackd2); these tests need it");

    const QuietJack quiet;

    for (int index = 1; index <= serverNamePool; ++index)
        if (tryStart ("velmoraeq-test-" + std::to_string (index), logFile, sampleRate, periodFrames))
            return;

    // "Too many servers already active" in the log: JACK's table is full of servers that
    // were killed under other names; with no jackd running, /dev/shm/jack-shm-registry can go.
    throw std::runtime_error ("no JACK server could be started under any of the test's "
                              + std::to_string (serverNamePool) + " names; " + logFile + " ends with:\n"
                              + tailOf (readWholeFile (logFile), 20));
}

JackServer::~JackServer()
{
    stop();
}

void JackServer::stop()
{
    if (jackd != nullptr)
        jackd->stop (stopGrace);

    jackd.reset();
}

void JackServer::restart()
{
    stop();
    const QuietJack quiet;

    if (! tryStart (serverName, log, rate, period))
        throw std::runtime_error ("jackd did not start again as " + serverName + "; " + log + " ends with:\n"
                                  + tailOf (readWholeFile (log), 20));
}

bool JackServer::tryStart (const std::string& name, const std::string& logFile, int sampleRate, int periodFrames)
{
    // Checked first as well: while a second jackd of a live server's name is still
    // finding out that it must quit, the live one would answer for it.
    if (answers (name))
        return false;

    Subprocess::Options options;
    options.arguments = { "jackd", "--name", name, "--no-realtime",
                          "-d", "dummy", "-r", std::to_string (sampleRate), "-p", std::to_string (periodFrames) };
    options.logFile = logFile;
    auto server = std::make_unique<Subprocess> (options);

    const auto deadline = std::chrono::steady_clock::now() + startTimeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (! server->isRunning())
            return false; // most likely a live server of this name

        if (answers (name))
        {
            serverName = name;
            jackd = std::move (server);
            return true;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    server->stop (stopGrace);
    throw std::runtime_error ("jackd did not accept clients within the time-out; " + logFile + " ends with:\n"
                              + tailOf (readWholeFile (logFile), 20));
}
