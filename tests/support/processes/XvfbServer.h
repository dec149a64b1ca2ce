#pragma once

#include <memory>
#include <string>

#include "Subprocess.h"

// A private X server (Xvfb, no TCP) on a display number that it picks itself, so
// that a test never touches another display. The constructor returns once it
// accepts clients and throws when it cannot be started; the destructor stops it.
class XvfbServer
{
public:
    // The log goes to logFile.
    XvfbServer (const std::string& logFile, int width, int height);
    ~XvfbServer();

    const std::string& display() const noexcept { return displayName; }

private:
    std::string displayName;
    std::unique_ptr<Subprocess> xvfb;
};
