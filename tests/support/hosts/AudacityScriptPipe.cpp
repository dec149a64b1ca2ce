/*
 * Talks to Audacity over two FIFOs, one command and one answer at a time. connect opens both ends
 * and uses send itself to prove that a server answers; send writes a line, then readAnswer
 * collects bytes in `pending` until a whole answer is there. What follows that answer stays in
 * `pending` for the next call, so calls must not run at the same time.
 */
#include "AudacityScriptPipe.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
const std::string finishedLine = "BatchCommand finished: ";
}

AudacityScriptPipe::~AudacityScriptPipe() { close(); }

std::string AudacityScriptPipe::toServerPath() { return "/tmp/audacity_script_pipe.to." + std::to_string (::getuid()); }
std::string AudacityScriptPipe::fromServerPath() { return "/tmp/audacity_script_pipe.from." + std::to_string (::getuid()); }

void AudacityScriptPipe::close()
{
    if (toServer >= 0)
        ::close (toServer);
    if (fromServer >= 0)
        ::close (fromServer);
    toServer = fromServer = -1;
    // Bytes left from the old connection would otherwise become the start of the next one's first
    // answer.
    pending.clear();
}

bool AudacityScriptPipe::connect (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        close();

        // The reading end first and without waiting, so that it does not matter which
        // FIFO the server opens first; the writing end fails with ENXIO until a server
        // has the other side open.
        fromServer = ::open (fromServerPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fromServer >= 0)
            toServer = ::open (toServerPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        // close() left this at -1, so the test also covers a reading end that failed to open.
        if (toServer < 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            continue;
        }

        ::fcntl (toServer, F_SETFL, 0);

        // A new number for each probe keeps a late answer to an earlier one from passing as this
        // one's.
        const auto marker = "velmoraeq-probe-" + std::to_string (++probes);
        const auto probeDeadline = std::min (deadline, std::chrono::steady_clock::now() + std::chrono::seconds (5));

        if (const auto answer = send ("Message: Text=" + marker, std::chrono::duration_cast<std::chrono::milliseconds> (probeDeadline - std::chrono::steady_clock::now()));
            answer && answer->succeeded && answer->text.find (marker) != std::string::npos)
            return true;
    }

    close();
    return false;
}

std::optional<std::string> AudacityScriptPipe::readAnswer (std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        // An answer is complete at the empty line after its "finished" line.
        if (const auto finished = pending.find (finishedLine); finished != std::string::npos)
            if (const auto end = pending.find ("\n\n", finished); end != std::string::npos)
            {
                // From "hi\nBatchCommand finished: OK\n\nrest" this takes everything through the
                // newline after OK, and the erase drops the empty line too, leaving "rest".
                auto answer = pending.substr (0, end + 1);
                pending.erase (0, end + 2);
                return answer;
            }

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return std::nullopt;

        pollfd descriptor { fromServer, POLLIN, 0 };
        const auto ready = ::poll (&descriptor, 1, (int) std::min<long long> (left, 200));

        if (ready < 0 && errno != EINTR)
            return std::nullopt;

        // A wait that ran out or was interrupted by a signal goes back to the deadline check.
        if (ready <= 0)
            continue;

        char buffer[65536];
        const auto got = ::read (fromServer, buffer, sizeof (buffer));

        // With no writer, poll can return at once and read gives 0; without the pause the loop
        // would spin until the deadline.
        if (got > 0)
            pending.append (buffer, (size_t) got);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20)); // no writer yet
    }
}

std::optional<AudacityScriptPipe::Answer> AudacityScriptPipe::send (const std::string& command, std::chrono::milliseconds timeout)
{
    if (toServer < 0)
        return std::nullopt;

    const auto line = command + "\n";

    if (::write (toServer, line.data(), line.size()) != (ssize_t) line.size())
        return std::nullopt;

    const auto raw = readAnswer (std::chrono::steady_clock::now() + timeout);

    if (! raw)
        return std::nullopt;

    // Always found, as readAnswer returns nothing without this line. "hi\nBatchCommand finished:
    // OK\n" gives the text "hi\n" and success; any ending that does not begin with OK counts as
    // failure.
    const auto finished = raw->rfind (finishedLine);
    Answer answer;
    answer.text = raw->substr (0, finished);
    answer.succeeded = raw->compare (finished + finishedLine.size(), 2, "OK") == 0;
    return answer;
}
