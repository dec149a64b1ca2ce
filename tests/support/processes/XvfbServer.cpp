/*
 * Runs Xvfb as a child and learns its display number from a line on a pipe that the child holds as
 * descriptor 3. The constructor returns only with the complete line, so display() is valid from
 * then on. If it throws after the start, the xvfb member is destroyed, which stops the server.
 */
#include "XvfbServer.h"

#include <stdexcept>

#include <poll.h>
#include <unistd.h>

XvfbServer::XvfbServer (const std::string& logFile, int width, int height)
{
    if (! isProgramOnPath ("Xvfb"))
        throw std::runtime_error ("Xvfb is not installed (Debian package xvfb); the tests that show a window need it");

    // Xvfb picks a free display number itself and writes it to the descriptor
    // given with -displayfd once it accepts connections.
    Pipe displayPipe;

    Subprocess::Options options;
    options.arguments = { "Xvfb", "-displayfd", "3", "-screen", "0",
                          std::to_string (width) + "x" + std::to_string (height) + "x24",
                          "-nolisten", "tcp", "-noreset" };
    options.logFile = logFile;
    options.passedDescriptor = displayPipe.writeEnd();

    xvfb = std::make_unique<Subprocess> (options);
    // With this copy open, an Xvfb that dies would not end the read below before the 20 seconds
    // are over.
    displayPipe.closeWriteEnd();

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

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
    // "99\n" on the pipe becomes ":99".
    displayName = ":" + number;
}

XvfbServer::~XvfbServer() = default;
