// velmoraeq-app-driver: runs the real application the way the application tests do
// (its own Xvfb and JACK server, a fresh HOME, a probe that feeds it a tone) for the
// jobs that are no tests:
//
//   screenshot OUT.png         the window with a shaped state while a tone plays
//   measure SECONDS            the application's CPU time and peak memory over SECONDS
//   render-alert TITLE MESSAGE OUT.png
//                              the framework's warning box as this build draws it, on
//                              the X display in DISPLAY; prints its OK button's bounds
//
// --app PATH picks another build of the application.
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "AppProcess.h"
#include "JackProbe.h"
#include "MeterPixels.h"
#include "ParameterIds.h"
#include "ProcessCpuTime.h"
#include "ReferenceProcessor.h"
#include "SettingsFile.h"
#include "SignalAnalysis.h"
#include "TestServers.h"

namespace
{
using namespace std::chrono_literals;

// A state that shows on every knob and selector: the low shelf and the mid-low peak
// lift the mid, the mid-high peak cuts and the high shelf lifts the side.
const std::vector<ReferenceProcessor::ParameterValue> shownState {
    { ParameterIds::lowGain, 4.0f },      { ParameterIds::lowFreq, 120.0f },      { ParameterIds::lowMS, 0.0f },
    { ParameterIds::midLowGain, 6.0f },   { ParameterIds::midLowFreq, 1000.0f },  { ParameterIds::midLowMS, 0.0f },
    { ParameterIds::midHighGain, -5.0f }, { ParameterIds::midHighFreq, 5000.0f }, { ParameterIds::midHighMS, 1.0f },
    { ParameterIds::highGain, 3.0f },     { ParameterIds::highFreq, 12000.0f },   { ParameterIds::highMS, 1.0f },
};

// 1 kHz at -12 dBFS in both channels (all mid): the mid-low peak lifts it by about
// 6 dB, so the output meter stands above the input meter. 48000 frames hold whole
// periods, so the loop has no seam.
constexpr double toneFrequency = 1000.0;
constexpr float toneAmplitude = 0.25f;

// The framework's splash covers the meters for two seconds and fades for two more.
constexpr auto splashTime = 6s;

// The editor's top-left corner in the window while the input is unmuted: inside the
// 1-pixel border, below the title bar.
constexpr int editorLeft = 1, editorTop = 1 + AppProcess::titleBarHeight;

// The application under a private X display and JACK server, unmuted, in the shown
// state, fed the tone; everything stops when this goes.
class Session
{
public:
    explicit Session (const std::string& appBinary)
    {
        work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("velmoraeq-driver", "", false);
        const auto home = work.getChildFile ("home");

        if (! home.createDirectory().wasOk())
            throw std::runtime_error ("cannot create " + home.getFullPathName().toStdString());

        servers = std::make_unique<TestServers> (work.getFullPathName().toStdString());
        ::setenv ("JACK_DEFAULT_SERVER", servers->jackServerName().c_str(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);

        SettingsFile settings (home);
        settings.selectJack (TestServers::sampleRate, TestServers::periodFrames);
        settings.setMuteInput (false);
        settings.setFilterState (ReferenceProcessor (shownState).stateAsBase64());
        settings.save();

        app = std::make_unique<AppProcess> (appBinary,
                                            AppProcess::Environment { home.getFullPathName().toStdString(),
                                                                      servers->display(),
                                                                      servers->jackServerName(),
                                                                      {}, {}, {} },
                                            work.getChildFile ("app.log").getFullPathName().toStdString());
        app->waitForWindow();
        const auto shown = std::chrono::steady_clock::now();

        probe = std::make_unique<JackProbe> (servers->jackServerName());

        if (! probe->waitForClientPorts ("VelmoraEQ", 4, 20s))
            throw std::runtime_error ("the application's JACK ports did not appear");

        probe->connectTo ("VelmoraEQ");
        probe->startLooping (SignalAnalysis::midSideSine (toneFrequency, TestServers::sampleRate, 48000,
                                                          toneAmplitude, 0.0f));
        std::this_thread::sleep_until (shown + splashTime);
    }

    ~Session()
    {
        try
        {
            probe->stopLooping();
            probe.reset();

            // A clean quit, as a person would leave it.
            app->clickCloseButton();
            app->waitForExit (20s);
        }
        catch (const std::exception& e)
        {
            std::cerr << "stopping the application: " << e.what() << "\n";
        }

        probe.reset();
        app.reset();
        servers.reset();

        if (keepWork)
            std::cerr << "logs kept in " << work.getFullPathName() << "\n";
        else
            work.deleteRecursively();
    }

    AppProcess& application() { return *app; }
    JackProbe& jack() { return *probe; }
    void keepLogs() { keepWork = true; }

private:
    juce::File work;
    std::unique_ptr<TestServers> servers;
    std::unique_ptr<AppProcess> app;
    std::unique_ptr<JackProbe> probe;
    bool keepWork = false;
};

struct MeterCheck
{
    MeterPixels::Reading input, output;

    bool bothShowTheTone() const
    {
        const double inputDb = 20.0 * std::log10 ((double) toneAmplitude);
        const double expected = MeterPixels::expectedBarHeight (inputDb, MeterPixels::inputMeter.height);
        return std::abs (input.barRows - expected) <= 3.0 && output.barRows > input.barRows;
    }
};

MeterCheck readMeters (const XDisplay::Image& image)
{
    using namespace MeterPixels;
    return { read (image, editorLeft + inputMeter.x, editorTop + inputMeter.y, inputMeter),
             read (image, editorLeft + outputMeter.x, editorTop + outputMeter.y, outputMeter) };
}

void writePng (const XDisplay::Image& capture, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, capture.width, capture.height, false);

    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | capture.at (x, y))));

    juce::PNGImageFormat png;
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

int screenshot (const std::string& appBinary, const juce::File& output)
{
    Session session (appBinary);
    auto& app = session.application();

    // A paint can fall between two meter repaints; a few tries find both bars up.
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        const auto capture = app.display().capture (app.mainWindow());

        if (! capture.has_value())
            throw std::runtime_error ("the application's window could not be captured");

        const auto meters = readMeters (*capture);
        std::printf ("meters: input %d rows, output %d rows\n", meters.input.barRows, meters.output.barRows);

        if (meters.bothShowTheTone())
        {
            writePng (*capture, output);
            std::printf ("wrote %s (%d x %d)\n", output.getFullPathName().toRawUTF8(), capture->width, capture->height);
            return 0;
        }

        std::this_thread::sleep_for (1s);
    }

    session.keepLogs();
    std::cerr << "the meters did not show the tone: no screenshot written\n";
    return 1;
}

std::string statusField (pid_t pid, const std::string& name)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (name + ":", 0) == 0)
            return juce::String (line.substr (name.size() + 1)).trim().toStdString();

    return "?";
}

int measure (const std::string& appBinary, int seconds)
{
    Session session (appBinary);
    const auto pid = session.application().pid();
    auto& jack = session.jack();

    const auto capture = session.application().display().capture (session.application().mainWindow());

    if (! capture.has_value() || ! readMeters (*capture).bothShowTheTone())
    {
        session.keepLogs();
        std::cerr << "the meters do not show the tone: audio is not flowing as it should\n";
        return 1;
    }

    const int xrunsBefore = jack.xrunsSoFar();
    const auto start = ProcessCpuTime::of (pid);
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto end = ProcessCpuTime::of (pid);
    const int xruns = jack.xrunsSoFar() - xrunsBefore;

    const double wall = std::chrono::duration<double> (end.at - start.at).count();
    const double cpu = end.cpuSeconds - start.cpuSeconds;

    std::printf ("application pid %d, tone playing, input unmuted, editor shown\n", (int) pid);
    std::printf ("wall time        %.2f s\n", wall);
    std::printf ("CPU time         %.2f s (user + system, all threads)\n", cpu);
    std::printf ("CPU per second   %.4f s/s (%.1f %% of one core)\n", cpu / wall, 100.0 * cpu / wall);
    std::printf ("peak RSS VmHWM   %s\n", statusField (pid, "VmHWM").c_str());
    std::printf ("RSS at the end   %s\n", statusField (pid, "VmRSS").c_str());
    std::printf ("threads          %s\n", statusField (pid, "Threads").c_str());
    std::printf ("xruns reported   %d\n", xruns);
    return 0;
}

// The framework's X11 windows use WM_PROTOCOLS without creating the atom, which a bare
// Xvfb lacks until a window manager or client makes it: this makes them first.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            throw std::runtime_error ("render-alert needs an X display in DISPLAY");

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms() { XCloseDisplay (display); }

private:
    Display* display = nullptr;
};

int renderAlert (const juce::String& title, const juce::String& message, const juce::File& output)
{
    const WindowManagerAtoms atoms;
    const juce::ScopedJuceInitialiser_GUI framework;

    // Made exactly as AlertWindow::showMessageBoxAsync makes its box, without showing it.
    std::unique_ptr<juce::AlertWindow> box (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        title, message, TRANS ("OK"), {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr));

    const auto image = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
    juce::PNGImageFormat png;
    output.deleteFile();

    {
        juce::FileOutputStream stream (output);

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            throw std::runtime_error ("cannot write " + output.getFullPathName().toStdString());
    }

    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            std::printf ("button %s %d %d %d %d\n", button->getButtonText().toRawUTF8(),
                         button->getX(), button->getY(), button->getWidth(), button->getHeight());

    box.reset();
    return 0;
}

int usage()
{
    std::cerr << "usage: velmoraeq-app-driver [--app PATH] screenshot OUT.png\n"
                 "       velmoraeq-app-driver [--app PATH] measure SECONDS\n"
                 "       velmoraeq-app-driver render-alert TITLE MESSAGE OUT.png\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);
    std::string appBinary = VELMORAEQ_APP_BINARY;

    if (args.size() >= 2 && args[0] == "--app")
    {
        appBinary = args[1];
        args.erase (args.begin(), args.begin() + 2);
    }

    if (args.empty())
        return usage();

    try
    {
        const auto fileArgument = [] (const std::string& path)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
        };

        if (args[0] == "render-alert" && args.size() == 4)
            return renderAlert (juce::String::fromUTF8 (args[1].c_str()), juce::String::fromUTF8 (args[2].c_str()),
                                fileArgument (args[3]));

        // The screenshot and the measurement make processors for their state blocks.
        const juce::ScopedJuceInitialiser_GUI framework;

        if (! juce::File (appBinary).existsAsFile())
            throw std::runtime_error ("no application at " + appBinary + ": build VelmoraEQ_Standalone first");

        if (args[0] == "screenshot" && args.size() == 2)
            return screenshot (appBinary, fileArgument (args[1]));

        if (args[0] == "measure" && args.size() == 2)
        {
            const int seconds = std::stoi (args[1]);

            if (seconds <= 0)
                return usage();

            return measure (appBinary, seconds);
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "velmoraeq-app-driver: " << e.what() << "\n";
        return 1;
    }

    return usage();
}
