/*
 * Builds a sound server out of child processes and takes it down again. The constructor checks
 * that the programs are there, makes the runtime folder, then starts the bus and after it the
 * server, because the server's environment carries the bus address. Readiness is judged from
 * outside, by a line on a pipe, a socket or a tool's output, up to a deadline; past it an
 * exception names the log to read. clientEnvironment ties the parts together: daemons, tools and
 * outside clients get the same runtime folder and bus.
 */
#include "PipeWireSession.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Each wait gets this budget afresh: startServer may spend it once on the socket and once more on
// the sink.
constexpr auto startTimeout = std::chrono::seconds (20);

// Reads a byte at a time, so nothing after the newline is taken from the descriptor. The timeout
// covers the whole line, not each byte. A time-out, an error or the end of input gives an empty
// string, so callers take empty as failure.
std::string readLineFrom (int descriptor, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (line.empty() || line.back() != '\n')
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd poller { descriptor, POLLIN, 0 };

        // Less than a whole millisecond counts as none left. The test comes first because poll
        // takes a negative time-out as "wait for ever".
        if (left.count() <= 0 || ::poll (&poller, 1, (int) left.count()) <= 0)
            return {};

        char c;

        if (::read (descriptor, &c, 1) != 1)
            return {};

        line += c;
    }

    line.pop_back();
    return line;
}
} // namespace

void PipeWireSession::requirePrograms()
{
    const std::pair<const char*, const char*> programs[] = {
        { "pipewire", "pipewire-bin" }, { "wireplumber", "wireplumber" }, { "pipewire-pulse", "pipewire-pulse" },
        { "pw-dump", "pipewire-bin" },  { "pw-link", "pipewire-bin" },   { "dbus-daemon", "dbus-daemon" },
    };

    for (const auto& [program, package] : programs)
        if (! isProgramOnPath (program))
            throw std::runtime_error (std::string (program) + " is not installed (Debian package " + package
                                      + "); the PipeWire tests need it");

    // jackLibraryDirectory returns its first candidate even when no folder holds the library, so
    // the file itself is tested here.
    if (::access ((jackLibraryDirectory() + "/libjack.so.0").c_str(), R_OK) != 0)
        throw std::runtime_error ("PipeWire's JACK library is not installed (Debian package pipewire-jack)");
}

PipeWireSession::PipeWireSession (const std::string& workDirectory)
    : work (workDirectory), runtime (workDirectory + "/pipewire-runtime")
{
    requirePrograms();

    if (::mkdir (runtime.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error ("cannot make " + runtime);

    startBus();
    startServer();
}

PipeWireSession::~PipeWireSession()
{
    // The server goes before the bus whose address it was given. When the constructor throws, this
    // does not run; the unique_ptr members then stop what was started, in reverse order of
    // declaration, which is the same order.
    stopServer();

    if (bus != nullptr)
        bus->stop();
}

std::string PipeWireSession::jackLibraryDirectory()
{
    // Where Debian's pipewire-jack puts it (pw-jack sets LD_LIBRARY_PATH to it).
    for (auto* directory : { "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack", "/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack",
                             "/usr/lib/pipewire-0.3/jack" })
        if (::access ((std::string (directory) + "/libjack.so.0").c_str(), R_OK) == 0)
            return directory;

    return "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";
}

EnvironmentChanges PipeWireSession::jackLibraryEnvironment()
{
    // This replaces an inherited LD_LIBRARY_PATH and does not extend it.
    return { { "LD_LIBRARY_PATH", jackLibraryDirectory() }, { "JACK_DEFAULT_SERVER", jackServerName } };
}

EnvironmentChanges PipeWireSession::clientEnvironment() const
{
    // busAddress is empty until startBus has finished, so nothing that needs the bus may be
    // started earlier.
    return { { "XDG_RUNTIME_DIR", runtime },
             { "DBUS_SESSION_BUS_ADDRESS", busAddress },
             // Nothing of a desktop's own session may leak in.
             { "PIPEWIRE_REMOTE", std::nullopt },
             { "PULSE_SERVER", std::nullopt } };
}

void PipeWireSession::writeAlsaDefault (const std::string& home)
{
    // Opening truncates, so an .asoundrc already in this folder is lost.
    std::ofstream file (home + "/.asoundrc");
    file << "pcm.!default {\n    type pipewire\n    playback_node \"-1\"\n    capture_node \"-1\"\n}\n"
            "ctl.!default {\n    type pipewire\n}\n";

    if (! file)
        throw std::runtime_error ("cannot write " + home + "/.asoundrc");
}

void PipeWireSession::startBus()
{
    Pipe addressPipe;

    Subprocess::Options options;
    // --nofork keeps the daemon as the direct child, which is the process that stop signals and
    // waits for. The 3 is the number that passedDescriptor gets in the child.
    options.arguments = { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3" };
    options.logFile = work + "/dbus.log";
    options.passedDescriptor = addressPipe.writeEnd();
    options.environment = { { "XDG_RUNTIME_DIR", runtime } };
    bus = std::make_unique<Subprocess> (options);
    // While this copy is open, a daemon that dies does not show as end of input, and the read
    // below would last until its time-out.
    addressPipe.closeWriteEnd();

    busAddress = readLineFrom (addressPipe.readEnd(), startTimeout);

    if (busAddress.empty())
        throw std::runtime_error ("the session bus did not start (see " + options.logFile + ")");
}

void PipeWireSession::startServer()
{
    const auto start = [this] (const char* program)
    {
        Subprocess::Options options;
        options.arguments = { program };
        // The messages in startServer and waitForSink name these logs, for example
        // pipewire-pulse.log.
        options.logFile = work + "/" + program + ".log";
        options.environment = clientEnvironment();
        return std::make_unique<Subprocess> (options);
    };

    pipewire = start ("pipewire");

    // wireplumber and pipewire-pulse connect to the daemon's socket: it must be there first.
    const auto socket = runtime + "/pipewire-0";
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;

    while (::access (socket.c_str(), F_OK) != 0)
    {
        // A daemon that has already exited ends the wait at once.
        if (std::chrono::steady_clock::now() >= deadline || ! pipewire->isRunning())
            throw std::runtime_error ("pipewire did not start (see " + work + "/pipewire.log)");

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    wireplumber = start ("wireplumber");
    pulse = start ("pipewire-pulse");
    waitForSink();
}

void PipeWireSession::startMicrophone()
{
    Subprocess::Options options;
    // The wait below matches node.name, while node.description carries the name that JACK clients
    // look for. No shell is involved; the inner quotes keep a description with spaces together as
    // one property value.
    options.arguments = { "pw-loopback", "--channels=2", "--name=velmoraeq-test-microphone",
                          std::string ("--capture-props=media.class=Stream/Input/Audio node.autoconnect=false node.name=test-microphone-feed "
                                       "node.description=\"") + microphoneFeedClient + "\" audio.position=[FL FR]",
                          "--playback-props=media.class=Audio/Source node.name=test-microphone "
                          "node.description=\"Test Microphone\" audio.position=[FL FR]" };
    options.logFile = work + "/pw-loopback.log";
    options.environment = clientEnvironment();
    microphone = std::make_unique<Subprocess> (options);

    const auto deadline = std::chrono::steady_clock::now() + startTimeout;

    // runTool throws when pw-link fails, so a server that has gone ends this loop with the tool's
    // own error and not with the time-out.
    while (runTool ({ "pw-link", "-i" }).find ("test-microphone-feed:input_FR") == std::string::npos)
    {
        if (std::chrono::steady_clock::now() >= deadline || ! microphone->isRunning())
            throw std::runtime_error ("the test microphone did not appear (see " + work + "/pw-loopback.log)");

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

void PipeWireSession::stopServer()
{
    // Clients stop before the daemon they connect to. The microphone goes too, and startServer
    // does not bring it back. Each pointer ends up null, so a second call does nothing.
    for (auto* process : { &microphone, &pulse, &wireplumber, &pipewire })
    {
        if (*process != nullptr)
            (*process)->stop();

        process->reset();
    }
}

std::string PipeWireSession::runTool (const std::vector<std::string>& command) const
{
    const auto result = runProcess (command, clientEnvironment(), std::chrono::seconds (10));

    // A tool that timed out has exit code -1 and so throws here as well, with runProcess's note in
    // err.
    if (result.exitCode != 0)
        throw std::runtime_error (command.front() + " failed: " + result.err);

    return result.out;
}

void PipeWireSession::waitForSink()
{
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;

    for (;;)
    {
        // Unlike runTool, a failed dump only means another try. The deadline is looked at after
        // the dump, so a slow one can stretch the wait some seconds past it.
        const auto result = runProcess ({ "pw-dump" }, clientEnvironment(), std::chrono::seconds (5));

        if (result.exitCode == 0 && result.out.find ("\"Audio/Sink\"") != std::string::npos)
            return;

        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error ("PipeWire's null sink did not appear (see " + work + "/wireplumber.log and "
                                      + work + "/pipewire-pulse.log)");

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}
