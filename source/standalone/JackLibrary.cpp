/*
 * Opens libjack at run time and uses it to filter its messages, to judge cheaply whether a server
 * may be running, and to list the server's ports. The constructor loads the library and installs
 * the message filter, so both are in place before listPorts opens a client. The handle is shared
 * by the methods and may be null; symbol then yields null, and listPorts reports no server.
 * serverMayBeRunning opens no client, which makes it fit for repeated polling ahead of a real
 * scan.
 */
#include "JackLibrary.h"

#include "PipeWireQuery.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
 #include <unistd.h>
#endif

#include <cstdio>

namespace
{
// libjack's own declarations, restated: its header is only needed to build, and the
// library is opened at run time as the framework does.
using Client = void;
using Port = void;
// These values must match libjack's own flags, as no header is included to check them.
constexpr unsigned long portIsOutput = 0x2, portIsPhysical = 0x4;
constexpr int noStartServer = 0x01;

using ClientOpen = Client* (*) (const char*, int, int*, ...);
using ClientClose = int (*) (Client*);
using GetPorts = const char** (*) (Client*, const char*, const char*, unsigned long);
using PortByName = Port* (*) (Client*, const char*);
using PortFlags = int (*) (const Port*);
using Free = void (*) (void*);
using SetMessageFunction = void (*) (void (*) (const char*));

template <typename Function>
Function symbol (void* handle, const char* name)
{
   #if JUCE_LINUX || JUCE_BSD
    // A null handle is caught here, since dlsym could take it as a request to search the whole
    // program.
    return handle != nullptr ? reinterpret_cast<Function> (dlsym (handle, name)) : nullptr;
   #else
    juce::ignoreUnused (handle, name);
    return nullptr;
   #endif
}

void reportJackMessage (const char* message)
{
    if (! JackLibrary::isNoServerChatter (message))
        std::fprintf (stderr, "JACK: %s\n", message);
}
} // namespace

JackLibrary::JackLibrary()
{
   #if JUCE_LINUX || JUCE_BSD
    // The names the framework opens, so that it gets this same library.
    handle = dlopen ("libjack.so.0", RTLD_LAZY);

    if (handle == nullptr)
        handle = dlopen ("libjack.so", RTLD_LAZY);
   #endif

    for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = symbol<SetMessageFunction> (handle, name))
            set (reportJackMessage);
}

JackLibrary::~JackLibrary()
{
   #if JUCE_LINUX || JUCE_BSD
    // This gives up only this object's reference; the library stays loaded while others hold it.
    if (handle != nullptr)
        dlclose (handle);
   #endif
}

bool JackLibrary::isPipeWires() const
{
   #if JUCE_LINUX || JUCE_BSD
    Dl_info info {};

    // The path of the file that really provides the function tells PipeWire's replacement from
    // JACK's own library, as both carry the same name.
    if (auto* function = handle != nullptr ? dlsym (handle, "jack_client_open") : nullptr)
        if (dladdr (function, &info) != 0 && info.dli_fname != nullptr)
            return juce::String (info.dli_fname).contains ("pipewire");
   #endif

    return false;
}

bool JackLibrary::serverMayBeRunning() const
{
    if (isPipeWires())
        return PipeWireQuery::isRunning();

   #if JUCE_LINUX || JUCE_BSD
    // jackd 2 listens on /dev/shm/jack_<server>_<uid>_0; a server of another kind
    // (JACK 1, a promiscuous server) is not told apart, and always looked for.
    const auto server = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", "default");
    // Server "default" and user 1000 give /dev/shm/jack_default_1000_0.
    const auto socket = juce::File ("/dev/shm/jack_" + server + "_" + juce::String ((int) getuid()) + "_0");
    // Determined once, at the first call. If neither file was there, every later call answers true
    // and the server is looked for in full.
    static const bool jackd2Layout = juce::File ("/dev/shm").getChildFile ("jack-shm-registry").exists() || socket.exists();
    return ! jackd2Layout || socket.exists();
   #else
    return true;
   #endif
}

bool JackLibrary::isNoServerChatter (const juce::String& message)
{
    for (auto* phrase : { "server is not running", "Cannot connect to server", "JackShmReadWritePtr" })
        if (message.containsIgnoreCase (phrase))
            return true;

    return false;
}

std::optional<juce::Array<JackPort>> JackLibrary::listPorts() const
{
    const auto open = symbol<ClientOpen> (handle, "jack_client_open");
    const auto close = symbol<ClientClose> (handle, "jack_client_close");
    const auto getPorts = symbol<GetPorts> (handle, "jack_get_ports");
    const auto byName = symbol<PortByName> (handle, "jack_port_by_name");
    const auto flags = symbol<PortFlags> (handle, "jack_port_flags");
    const auto release = symbol<Free> (handle, "jack_free");

    // The functions are needed together, so one missing symbol counts as no server.
    if (open == nullptr || close == nullptr || getPorts == nullptr || byName == nullptr || flags == nullptr || release == nullptr)
        return std::nullopt;

    int status = 0;
    // The option keeps the scan from starting a server by itself.
    auto* client = open ("VelmoraEQScan", noStartServer, &status);

    if (client == nullptr)
        return std::nullopt;

    juce::Array<JackPort> ports;

    // Null patterns and no flags ask for every port. A null list leaves the array empty, which
    // still says that a server answered.
    if (auto** names = getPorts (client, nullptr, nullptr, 0))
    {
        for (auto** name = names; *name != nullptr; ++name)
        {
            const auto portFlags = (unsigned long) flags (byName (client, *name));
            // Flags 0x6 mean a physical output, a capture port; 0x4 alone is a physical input, for
            // playback. The name is copied, so the list can be released afterwards.
            ports.add ({ juce::String::fromUTF8 (*name), (portFlags & portIsOutput) != 0, (portFlags & portIsPhysical) != 0 });
        }

        release (names);
    }

    close (client);
    return ports;
}
