#pragma once

#include <memory>
#include <string>

#include "JackServer.h"
#include "XvfbServer.h"

// A private X server (Xvfb, 1920 x 1200 x 24, room for the window at 200 %; no TCP) on a display number that it
// picks itself, and unless told otherwise a private JACK server (dummy driver, 48000 Hz, 1024 frames),
// so that the tests never touch another display or another JACK server. The
// constructor returns once both accept clients and throws when one cannot be
// started; the destructor stops both.
class TestServers
{
public:
    static constexpr int sampleRate = 48000;
    static constexpr int periodFrames = 1024;
    static constexpr int screenWidth = 1920;
    static constexpr int screenHeight = 1200;

    // Logs go to logDirectory/xvfb.log and logDirectory/jackd.log.
    explicit TestServers (const std::string& logDirectory, bool withJack = true);
    ~TestServers();

    const std::string& display() const noexcept         { return xvfb->display(); }
    const std::string& jackServerName() const noexcept  { return jack->name(); }
    JackServer& jackServer() noexcept                   { return *jack; }

private:
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<JackServer> jack;
};
