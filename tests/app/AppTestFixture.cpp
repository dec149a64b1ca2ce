/*
 * Gives each test a temporary folder with its own home, servers and logs, and runs the application
 * inside it. Settings are written before startApp, and connectProbe needs a started application
 * because it waits for that application's ports. Teardown goes the other way: probe, application,
 * servers, then the folder. The longest helper takes the JACK server away and brings it back,
 * checking sound, window height and CPU use on the way.
 */
#include "AppTestFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "ProcessCpuTime.h"
#include "SignalAnalysis.h"

namespace
{
void printTail (const juce::File& file, int lines)
{
    if (! file.existsAsFile())
        return;

    juce::StringArray text;
    file.readLines (text);
    // Of 100 lines with 40 wanted, the first 60 go. A shorter file makes the count negative, which
    // removes nothing.
    text.removeRange (0, text.size() - lines);
    std::cerr << "---- " << file.getFullPathName() << " (last " << text.size() << " lines)\n"
              << text.joinIntoString ("\n") << "\n";
}
} // namespace

void AppTest::SetUp()
{
    workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("velmoraeq-apptest", "", false);
    homeFolder = workFolder.getChildFile ("home");
    // A failure here leaves SetUp while `servers` is still null; TearDown runs all the same and
    // copes with that.
    ASSERT_TRUE (homeFolder.createDirectory().wasOk());

    servers = std::make_unique<TestServers> (workFolder.getFullPathName().toStdString(), startJackd);

    // Without jackd there is no server name to pass on, and this process's JACK variables stay
    // untouched.
    if (! startJackd)
        return;

    jackServerName = servers->jackServerName();

    // Anything in this process that talks to JACK talks to the test's own server.
    ::setenv ("JACK_DEFAULT_SERVER", jackServerName.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
}

void AppTest::TearDown()
{
    // The clients go before the servers they are connected to. The logs lie in the work folder, so
    // they are printed before it is deleted.
    forgetAppAndProbe();
    servers.reset();

    if (HasFailure())
        for (auto name : { "app.log", "app.log.xdotool", "jackd.log", "xvfb.log", "pipewire.log", "wireplumber.log" })
            printTail (workFolder.getChildFile (name), 40);

    workFolder.deleteRecursively();
}

// An absent muteInput or an empty filterState leaves that setting as settings() supplied it.
void AppTest::writeJackSettings (std::optional<bool> muteInput, const juce::String& filterState)
{
    auto file = settings();
    file.selectJack (TestServers::sampleRate, TestServers::periodFrames);

    if (muteInput.has_value())
        file.setMuteInput (*muteInput);

    if (filterState.isNotEmpty())
        file.setFilterState (filterState);

    file.save();
}

// Ends an earlier run first, so a test can restart the application. The home folder stays the
// same, and settings saved there carry over to the next start.
AppProcess& AppTest::startApp (const std::string& path)
{
    forgetAppAndProbe();

    const auto logFile = workFolder.getChildFile ("app.log");
    // Marks where each start begins, since all of a test's starts share app.log.
    logFile.appendText ("==== start " + juce::String (++starts) + "\n");

    app = std::make_unique<AppProcess> (VELMORAEQ_APP_BINARY,
                                        AppProcess::Environment { homeFolder.getFullPathName().toStdString(),
                                                                  servers->display(),
                                                                  jackServerName,
                                                                  path,
                                                                  {},
                                                                  appEnvironment },
                                        logFile.getFullPathName().toStdString());
    app->waitForWindow();
    return *app;
}

// A failed assertion leaves just this method, and the calling test goes on. The AppProcess object
// remains after the exit until forgetAppAndProbe or the next start.
void AppTest::closeAppWithCloseButton()
{
    ASSERT_NE (app, nullptr);
    app->clickCloseButton();

    const auto status = app->waitForExit();
    ASSERT_TRUE (status.has_value()) << "the application did not quit after its close button was clicked";
    EXPECT_EQ (*status, 0) << "the application ended with " << Subprocess::describeStatus (*status);
}

// Throws instead of asserting, because a fatal assertion cannot leave a function that returns a
// value.
JackProbe& AppTest::connectProbe()
{
    probe = std::make_unique<JackProbe> (jackServer());

    if (! probe->waitForClientPorts (appClient, 4, std::chrono::seconds (20)))
        throw std::runtime_error ("the application's JACK ports did not appear");

    probe->connectTo (appClient);
    return *probe;
}

// The probe goes before the application whose ports it is connected to. Empty pointers are fine
// here, so it may run before any start or twice.
void AppTest::forgetAppAndProbe()
{
    probe.reset();
    app.reset();
}

void AppTest::expectDeviceLossAndReturn (const std::function<void()>& stopServer, const std::function<void()>& startServer,
                                         const std::string& firstPlaybackPort)
{
    using namespace std::chrono_literals;
    constexpr int stripHeight = 30;
    // The framework's splash animates for the window's first seconds; the window is idle after.
    constexpr auto splashTime = 6s;

    ASSERT_NE (app, nullptr);
    const auto shown = std::chrono::steady_clock::now();
    const auto tone = SignalAnalysis::twoToneSignal (1000.0, 0.5f, 440.0, 0.3f, TestServers::sampleRate, 24000);
    // Proves that sound passes through unchanged before the server goes, so a later mismatch can
    // be put down to the loss.
    EXPECT_LT (SignalAnalysis::maxAbsDifference (connectProbe().playAligned (tone).output, tone), 1e-5f);
    // Taken without the strip: if it is 400, the loss must make it 430 and the return 400 again.
    const auto runningHeight = app->contentHeight();

    std::this_thread::sleep_until (shown + splashTime);
    probe.reset();
    stopServer();

    EXPECT_TRUE (app->waitForContentHeight (runningHeight + stripHeight, 5s)) << "the window does not say that audio stopped";
    std::this_thread::sleep_for (1s);
    // Sampling starts a second after the strip appears, which keeps the work of reacting to the
    // loss out of the figure. The limit of 0.02 allows about 80 ms of CPU time in the 4 s.
    const auto before = ProcessCpuTime::of (app->pid());
    std::this_thread::sleep_for (4s);
    const auto share = ProcessCpuTime::coreShareBetween (before, ProcessCpuTime::of (app->pid()));
    std::printf ("while the server is gone: %.2f %% of a core\n", 100.0 * share);
    RecordProperty ("lostCpuPermille", (int) (share * 1000));
    EXPECT_LT (share, 0.02);

    startServer();
    const auto returned = std::chrono::steady_clock::now();
    // This probe just watches the ports and their connections; it is released before connectProbe
    // makes the one that plays the tone.
    auto ports = std::make_unique<JackProbe> (jackServer());
    ASSERT_TRUE (ports->waitForClientPorts (appClient, 4, 3s)) << "no reconnection within 3 s";
    std::printf ("reconnected %.2f s after the server's return\n",
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - returned).count());

    // Connected just after the ports appear.
    for (int wait = 0; wait < 40 && ports->connections (std::string (appClient) + ":out_1").empty(); ++wait)
        std::this_thread::sleep_for (50ms);

    // Comparing the whole list also fails on a second, unexpected connection.
    EXPECT_EQ (ports->connections (std::string (appClient) + ":out_1"), std::vector<std::string> { firstPlaybackPort });
    ports.reset();

    EXPECT_TRUE (app->waitForContentHeight (runningHeight, 3s)) << "the strip stays after audio is back";
    EXPECT_LT (SignalAnalysis::maxAbsDifference (connectProbe().playAligned (tone).output, tone), 1e-5f);
}
