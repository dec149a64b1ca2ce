#pragma once

#include <memory>
#include <string>

#include "Subprocess.h"

// A private JACK server (jackd on the dummy driver, no real-time scheduling) under a
// name that no other test run is using, so that the tests never touch anyone else's
// server. The constructor returns once the server accepts clients and throws when
// it cannot be started; the destructor stops it and gives it time to leave cleanly.
class JackServer
{
public:
    // jackd's output goes to `logFile`.
    JackServer (const std::string& logFile, int sampleRate, int periodFrames);
    ~JackServer();

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    const std::string& name() const noexcept { return serverName; }

    // Stops the server, as when it crashes or its user quits it, and starts it again
    // under the same name (which its clients know it by). restart throws when it fails.
    void stop();
    void restart();

    // For the clients started as processes: this server, and never an automatic one.
    EnvironmentChanges clientEnvironment() const
    {
        return { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_START_SERVER", "1" } };
    }

private:
    bool tryStart (const std::string& name, const std::string& logFile, int sampleRate, int periodFrames);

    std::string serverName, log;
    int rate = 0, period = 0;
    std::unique_ptr<Subprocess> jackd;
};
