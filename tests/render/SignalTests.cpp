// Signals during a render, as Unix tools treat them: one that was ignored when the
// renderer started stays ignored (nohup, background jobs); any other that ends it,
// an abort included, removes the temporary file and leaves the old OUTPUT alone.

#include "RenderTestSupport.h"

#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>

namespace
{
struct SignalCase
{
    const char* name;
    std::vector<std::string> launcher; // run before the renderer, which it execs
    int signalNumber;
    int exitCode;     // when the run ends by exit (0: rendered in spite of the signal)
    int killedBy = 0; // when it ends by this signal instead
};

void PrintTo (const SignalCase& c, std::ostream* os) { *os << c.name; }

// sh's trap '' makes the signal ignored in the program it then execs.
std::vector<std::string> ignoring (const char* signalName)
{
    return { "sh", "-c", std::string ("trap '' ") + signalName + "; exec \"$0\" \"$@\"" };
}

const SignalCase signalCases[] = {
    { "HangUpUnderNohup", { "nohup" }, SIGHUP, 0 },
    { "InterruptIgnoredByTheShell", ignoring ("INT"), SIGINT, 0 },
    { "TerminateIgnoredByTheShell", ignoring ("TERM"), SIGTERM, 0 },
    { "Interrupt", {}, SIGINT, 128 + SIGINT },
    { "HangUp", {}, SIGHUP, 128 + SIGHUP },
    { "Terminate", {}, SIGTERM, 128 + SIGTERM },
    { "Quit", {}, SIGQUIT, 128 + SIGQUIT },
    { "Abort", {}, SIGABRT, -1, SIGABRT },
    { "Crash", {}, SIGSEGV, -1, SIGSEGV },
};

class RenderSignals : public RenderTool, public ::testing::WithParamInterface<SignalCase> {};

TEST_P (RenderSignals, IgnoredStaysIgnoredAndEveryOtherEndLeavesNoTemporaryFile)
{
    const auto& c = GetParam();
    constexpr int frames = 48000 * 60; // long enough to be caught while writing
    writeLongFile (file ("long.wav"), frames);
    std::ofstream (path ("out.wav")) << "the old output\n";

    Subprocess::Options options;
    options.arguments = c.launcher;
    options.arguments.insert (options.arguments.end(), { toolPath, "--set", "lowGain=3", path ("long.wav"), path ("out.wav") });
    options.environment = toolEnvironment;
    options.logFile = path ("render.log");
    Subprocess renderer (options);

    for (int wait = 0; wait < 2000 && hiddenFilesIn (folder).isEmpty(); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_EQ (hiddenFilesIn (folder).size(), 1) << "the renderer did not get as far as writing";
    ASSERT_TRUE (renderer.isRunning());
    renderer.signalGroup (c.signalNumber);

    const auto status = renderer.waitForExit (std::chrono::seconds (120));
    ASSERT_TRUE (status.has_value()) << "the renderer did not end";
    const auto log = readWholeFile (path ("render.log"));

    if (c.killedBy != 0)
    {
        ASSERT_TRUE (WIFSIGNALED (*status)) << Subprocess::describeStatus (*status) << "\n" << log;
        EXPECT_EQ (WTERMSIG (*status), c.killedBy);
    }
    else
    {
        ASSERT_TRUE (WIFEXITED (*status)) << Subprocess::describeStatus (*status) << "\n" << log;
        EXPECT_EQ (WEXITSTATUS (*status), c.exitCode) << log;
    }

    EXPECT_TRUE (hiddenFilesIn (folder).isEmpty()) << hiddenFilesIn (folder).joinIntoString (", ");

    if (c.exitCode == 0)
        EXPECT_EQ (readSoundFile (file ("out.wav")).samples.getNumSamples(), frames) << log;
    else
        EXPECT_EQ (readWholeFile (path ("out.wav")), "the old output\n");
}

INSTANTIATE_TEST_SUITE_P (Signals, RenderSignals, ::testing::ValuesIn (signalCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
