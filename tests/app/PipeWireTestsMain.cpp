#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "PipeWireSession.h"

// This program's JACK clients must be PipeWire's: it runs itself again with
// PipeWire's JACK library first on the library path, as pw-jack would.
int main (int argc, char** argv)
{
    const auto library = PipeWireSession::jackLibraryDirectory();
    const char* current = std::getenv ("LD_LIBRARY_PATH");

    if (current == nullptr || std::string (current).rfind (library, 0) != 0)
    {
        const auto path = library + (current != nullptr && *current != 0 ? ":" + std::string (current) : std::string());
        ::setenv ("LD_LIBRARY_PATH", path.c_str(), 1);
        ::execv ("/proc/self/exe", argv);
        std::perror ("cannot run this program again with PipeWire's JACK library");
        return 1;
    }

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
