#include "AppTestFixture.h"

#include <cstdlib>
#include <iostream>

namespace
{
void printTail (const juce::File& file, int lines)
{
    if (! file.existsAsFile())
        return;

    juce::StringArray text;
    file.readLines (text);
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
    ASSERT_TRUE (homeFolder.createDirectory().wasOk());

    servers = std::make_unique<TestServers> (workFolder.getFullPathName().toStdString());

    // Anything in this process that talks to JACK talks to the test's own server.
    ::setenv ("JACK_DEFAULT_SERVER", servers->jackServerName().c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
}

void AppTest::TearDown()
{
    forgetAppAndProbe();
    servers.reset();

    if (HasFailure())
        for (auto name : { "app.log", "app.log.xdotool", "jackd.log", "xvfb.log" })
            printTail (workFolder.getChildFile (name), 40);

    workFolder.deleteRecursively();
}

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

AppProcess& AppTest::startApp (const std::string& path)
{
    forgetAppAndProbe();

    const auto logFile = workFolder.getChildFile ("app.log");
    logFile.appendText ("==== start " + juce::String (++starts) + "\n");

    app = std::make_unique<AppProcess> (VELMORAEQ_APP_BINARY,
                                        AppProcess::Environment { homeFolder.getFullPathName().toStdString(),
                                                                  servers->display(),
                                                                  servers->jackServerName(),
                                                                  path, {}, {} },
                                        logFile.getFullPathName().toStdString());
    app->waitForWindow();
    return *app;
}

void AppTest::closeAppWithCloseButton()
{
    ASSERT_NE (app, nullptr);
    app->clickCloseButton();

    const auto status = app->waitForExit();
    ASSERT_TRUE (status.has_value()) << "the application did not quit after its close button was clicked";
    EXPECT_EQ (*status, 0) << "the application ended with " << Subprocess::describeStatus (*status);
}

JackProbe& AppTest::connectProbe()
{
    probe = std::make_unique<JackProbe> (jackServer());

    if (! probe->waitForClientPorts (appClient, 4, std::chrono::seconds (20)))
        throw std::runtime_error ("the application's JACK ports did not appear");

    probe->connectTo (appClient);
    return *probe;
}

void AppTest::forgetAppAndProbe()
{
    probe.reset();
    app.reset();
}
