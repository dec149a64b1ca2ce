// "Save current state..." and "Load a saved state..." driven through the real
// application's Options menu and the framework's own file chooser, with the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "AppTestFixture.h"
#include "ParameterIds.h"
#include "SignalAnalysis.h"

namespace
{
using namespace std::chrono_literals;
using MenuItem = AppProcess::MenuItem;

constexpr double sampleRate = TestServers::sampleRate;

// The mid-low peak +12 dB at 1600 Hz on mid and the low shelf -12 dB at 110 Hz on side.
const std::vector<ReferenceProcessor::ParameterValue> shapedEq {
    { ParameterIds::midLowGain, 12.0f }, { ParameterIds::midLowFreq, 1600.0f }, { ParameterIds::midLowMS, 0.0f },
    { ParameterIds::lowGain, -12.0f },   { ParameterIds::lowFreq, 110.0f },     { ParameterIds::lowMS, 1.0f },
};

// The framework's file chooser (no zenity or kdialog): a 600 x 500 window without a
// title bar, its action button ("Open" or "Save") 16 pixels in from the right and
// 10 up from the bottom, 26 high. This point lies on it whatever its text's width.
constexpr int chooserWidth = 600, chooserHeight = 500;
constexpr int actionButtonFromRight = 25, actionButtonFromBottom = 24;

juce::MemoryBlock stateBlock (const std::vector<ReferenceProcessor::ParameterValue>& values)
{
    juce::MemoryBlock block;
    ReferenceProcessor (values).get().getStateInformation (block);
    return block;
}

struct GainCheck
{
    double frequency;
    bool side;
};

// Where shapedEq moves the sound: 1600 Hz on mid, and 40 Hz on side, well inside the shelf.
const GainCheck shapedBands[] = { { 1600.0, false }, { 40.0, true } };

// Plays each check's sine through the application and expects the gain that a local
// processor with `values` gives it; returns the application's gains.
std::vector<double> expectGainsOf (JackProbe& probe, const std::vector<ReferenceProcessor::ParameterValue>& values)
{
    constexpr size_t frames = 48000, settled = 12000;
    std::vector<double> gains;

    for (const auto& check : shapedBands)
    {
        SCOPED_TRACE (std::to_string ((int) check.frequency) + " Hz on " + (check.side ? "side" : "mid"));
        const auto input = check.side ? SignalAnalysis::midSideSine (check.frequency, sampleRate, frames, 0.0f, 0.1f)
                                      : SignalAnalysis::midSideSine (check.frequency, sampleRate, frames, 0.1f, 0.0f);
        const auto take = probe.playAligned (input);
        const auto reference = ReferenceProcessor (values).render (input, sampleRate, TestServers::periodFrames);

        const auto gain = [&] (const StereoSignal& out)
        {
            return check.side ? SignalAnalysis::gainDb (input.side(), out.side(), check.frequency, sampleRate, settled, frames)
                              : SignalAnalysis::gainDb (input.mid(), out.mid(), check.frequency, sampleRate, settled, frames);
        };

        const double app = gain (take.output), expected = gain (reference);
        std::printf ("%6.0f Hz %s: %+8.3f dB (reference %+8.3f)\n", check.frequency, check.side ? "side" : "mid ", app, expected);
        EXPECT_NEAR (app, expected, 0.1);
        gains.push_back (app);
    }

    return gains;
}

std::optional<std::string> locateOnPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (path != nullptr ? path : "", ":", "");

    for (const auto& folder : folders)
    {
        const auto candidate = juce::File (folder).getChildFile (juce::String (name));

        if (candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate.getFullPathName().toStdString();
    }

    return std::nullopt;
}

class StateFileMenu : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        stateFile = home().getChildFile ("states").getChildFile ("shaped.velmoraeq-state");
        ASSERT_TRUE (stateFile.getParentDirectory().createDirectory().wasOk());
    }

    // The framework asks `which` for zenity and kdialog and uses one of them when found.
    // The application gets a PATH that has `which` alone, so it always shows its own chooser.
    std::string pathWithoutDialogPrograms()
    {
        const auto folder = home().getSiblingFile ("bin");
        EXPECT_TRUE (folder.createDirectory().wasOk());

        if (const auto which = locateOnPath ("which"))
        {
            EXPECT_TRUE (juce::File (*which).createSymbolicLink (folder.getChildFile ("which"), true));
        }

        for (auto program : { "zenity", "kdialog" })
            EXPECT_FALSE (folder.getChildFile (program).exists());

        return folder.getFullPathName().toStdString();
    }

    // Writes the settings (JACK, input unmuted, the dialogs' last file), starts the
    // application and connects the probe.
    JackProbe& startWithLastStateFile()
    {
        writeJackSettings (false);
        auto file = settings();
        file.setLastStateFile (stateFile);
        file.save();

        startApp (pathWithoutDialogPrograms());
        return connectProbe();
    }

    // Opens the chooser through the Options menu and returns its window.
    unsigned long openChooser (MenuItem item, const std::string& title)
    {
        app->chooseFromOptionsMenu (item);
        const auto chooser = app->waitForWindowTitled (title);

        if (! chooser.has_value())
            throw std::runtime_error ("no window titled \"" + title + "\"; windows: " + app->describeWindows());

        const auto g = app->waitUntilSettled (*chooser);
        EXPECT_TRUE (g.has_value() && g->width == chooserWidth && g->height == chooserHeight)
            << "not the framework's own chooser: " << (g.has_value() ? g->width : 0) << " x " << (g.has_value() ? g->height : 0);
        return *chooser;
    }

    void clickActionButton (unsigned long chooser)
    {
        const auto g = app->display().geometry (chooser);
        ASSERT_TRUE (g.has_value());
        app->click (chooser, g->width - actionButtonFromRight, g->height - actionButtonFromBottom);
    }

    // Clicks the action button until the chooser closes. On a busy machine a click that
    // reaches a dialog in the instant after it is mapped can be lost; a second click is
    // what a user does, and a button that never works still fails.
    void clickActionButtonUntilClosed (unsigned long chooser, const std::string& title)
    {
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            clickActionButton (chooser);

            if (app->waitUntilNoWindowTitled (title, 5s))
                return;

            std::cerr << "\"" << title << "\" still open after click " << attempt
                      << "; windows: " << app->describeWindows() << std::endl;
        }

        FAIL() << "the chooser did not close; windows: " << app->describeWindows();
    }

    juce::File stateFile;
};
} // namespace

TEST_F (StateFileMenu, LoadingAStateFileChangesTheSoundAndSavingWritesTheProcessorsBlock)
{
    const auto shaped = stateBlock (shapedEq);
    ASSERT_TRUE (stateFile.replaceWithData (shaped.getData(), shaped.getSize()));

    auto& jack = startWithLastStateFile();

    {
        SCOPED_TRACE ("before loading: flat");
        expectGainsOf (jack, {});
    }

    // The chooser opens at the last file, selected, with "Open" enabled.
    const auto loadChooser = openChooser (MenuItem::loadState, "Load a saved state");
    ASSERT_NO_FATAL_FAILURE (clickActionButtonUntilClosed (loadChooser, "Load a saved state"));
    EXPECT_FALSE (app->display().findViewableWindow ("Error whilst loading").has_value());

    {
        SCOPED_TRACE ("after loading the shaped state");
        const auto gains = expectGainsOf (jack, shapedEq);
        ASSERT_EQ (gains.size(), 2u);
        EXPECT_GT (gains[0], 6.0) << "the mid-low peak must lift 1600 Hz on mid";
        EXPECT_LT (gains[1], -9.0) << "the low shelf must cut 40 Hz on side";
    }

    // The save chooser opens at the same path; with the file gone, "Save" writes it
    // without asking about overwriting.
    ASSERT_TRUE (stateFile.deleteFile());
    const auto saveChooser = openChooser (MenuItem::saveState, "Save current state");
    ASSERT_NO_FATAL_FAILURE (clickActionButtonUntilClosed (saveChooser, "Save current state"));

    const auto deadline = std::chrono::steady_clock::now() + 5s;

    while (! stateFile.existsAsFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (50ms);

    juce::MemoryBlock written;
    ASSERT_TRUE (stateFile.loadFileAsData (written)) << "no state file was written";
    EXPECT_TRUE (written == shaped) << "written " << written.getSize() << " bytes, the processor's block has " << shaped.getSize();
    EXPECT_FALSE (app->display().findViewableWindow ("Error whilst saving").has_value());

    closeAppWithCloseButton();
    EXPECT_EQ (settings().value ("lastStateFile"), stateFile.getFullPathName());
}

struct UnreadableCase
{
    const char* name;
    bool replaceWithFolder; // otherwise the file is deleted
};

void PrintTo (const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableStateFile : public StateFileMenu, public ::testing::WithParamInterface<UnreadableCase>
{
protected:
    // The framework's warning box as this build draws it, made by the driver on the
    // test's display; returns the picture and the bounds of its OK button.
    std::pair<juce::Image, juce::Rectangle<int>> referenceAlert (const std::string& title, const std::string& message)
    {
        const auto picture = home().getSiblingFile ("reference-alert.png");
        const auto log = home().getSiblingFile ("driver.log");

        Subprocess::Options options;
        options.arguments = { VELMORAEQ_APP_DRIVER, "render-alert", title, message, picture.getFullPathName().toStdString() };
        options.environment = { { "DISPLAY", xDisplay() } };
        options.logFile = log.getFullPathName().toStdString();

        Subprocess driver (options);
        const auto status = driver.waitForExit (30s);

        if (! status.has_value() || *status != 0)
            throw std::runtime_error ("the driver could not draw the message box (see " + options.logFile + ")");

        juce::Rectangle<int> button;
        juce::StringArray lines;
        log.readLines (lines);

        for (const auto& line : lines)
        {
            juce::StringArray words;
            words.addTokens (line, " ", "");

            if (words.size() == 6 && words[0] == "button" && words[1] == "OK")
                button = { words[2].getIntValue(), words[3].getIntValue(), words[4].getIntValue(), words[5].getIntValue() };
        }

        return { juce::ImageFileFormat::loadFrom (picture), button };
    }
};

TEST_P (UnreadableStateFile, ShowsTheLoadErrorBoxAndKeepsTheSound)
{
    const auto shaped = stateBlock (shapedEq);
    ASSERT_TRUE (stateFile.replaceWithData (shaped.getData(), shaped.getSize()));

    auto& jack = startWithLastStateFile();

    // Chosen while it could be read: "Open" is enabled only for an existing file.
    const auto chooser = openChooser (MenuItem::loadState, "Load a saved state");

    ASSERT_TRUE (stateFile.deleteFile());

    if (GetParam().replaceWithFolder)
    {
        ASSERT_TRUE (stateFile.createDirectory().wasOk());
    }

    clickActionButton (chooser);

    const auto alert = app->waitForWindowTitled ("Error whilst loading");
    ASSERT_TRUE (alert.has_value()) << "no error box; windows: " << app->describeWindows();
    EXPECT_FALSE (app->display().findViewableWindow ("Load a saved state").has_value());

    // The box's text is checked by its pixels: the same box drawn by the framework in
    // another process, with the message it must show.
    const auto [reference, okButton] = referenceAlert ("Error whilst loading", "Couldn't read from the specified file!");
    ASSERT_TRUE (reference.isValid());
    ASSERT_FALSE (okButton.isEmpty()) << "the reference box has no OK button";

    const auto shown = app->display().capture (*alert);
    ASSERT_TRUE (shown.has_value());
    ASSERT_EQ (shown->width, reference.getWidth());
    ASSERT_EQ (shown->height, reference.getHeight());

    // The OK button is left out: on the screen it has the keyboard focus, which
    // deepens its colour, and the reference box was never shown.
    int differing = 0;

    for (int y = 0; y < shown->height; ++y)
        for (int x = 0; x < shown->width; ++x)
            if (! okButton.contains (x, y)
                && (shown->at (x, y) & 0xffffff) != (reference.getPixelAt (x, y).getARGB() & 0xffffff))
                ++differing;

    EXPECT_EQ (differing, 0) << "pixels that differ from the box with \"Couldn't read from the specified file!\"";

    // Dismissed with its OK button, the box goes and the application runs on.
    app->click (*alert, okButton.getCentreX(), okButton.getCentreY());
    EXPECT_TRUE (app->waitUntilNoWindowTitled ("Error whilst loading"));

    {
        SCOPED_TRACE ("nothing was loaded: still flat");
        expectGainsOf (jack, {});
    }

    closeAppWithCloseButton();
    EXPECT_EQ (settings().value ("lastStateFile"), stateFile.getFullPathName())
        << "the chosen path is remembered even when it could not be read";
}

INSTANTIATE_TEST_SUITE_P (App, UnreadableStateFile,
                          ::testing::Values (UnreadableCase { "FileDeleted", false },
                                             UnreadableCase { "FileReplacedByFolder", true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
