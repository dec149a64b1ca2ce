// The plug-in's editor as an LV2 UI in jalv's GTK host, on a private X server: jalv
// finds the X11 UI, the UI embeds the editor in jalv's window, and the editor shows
// the ports' values.

#include <gtest/gtest.h>

#include "EditorOutline.h"
#include "JackServer.h"
#include "PluginTestSupport.h"
#include "XDisplay.h"
#include "XvfbServer.h"

#include <thread>

namespace
{
using namespace plugintest;

TEST (Lv2Ui, JalvEmbedsTheEditor)
{
    const auto folder = juce::File::createTempFile ("velmoraeq-lv2-ui");
    folder.createDirectory();
    const auto log = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    {
        XvfbServer xvfb (log ("xvfb.log"), 1024, 768);
        JackServer jack (log ("jackd.log"), 48000, 1024);

        Subprocess::Options options;
        options.arguments = { "jalv.gtk3", "-s", "-c", "lowGain=9", VELMORAEQ_LV2_URI };
        options.environment = jack.clientEnvironment();
        options.environment["DISPLAY"] = xvfb.display();
        options.environment["LV2_PATH"] = juce::File (VELMORAEQ_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString();
        options.logFile = log ("jalv.log");
        Subprocess jalv (options);

        XDisplay display (xvfb.display());
        int lime = 0;

        // The editor paints once the framework's message loop runs in jalv's idle calls.
        for (int attempt = 0; attempt < 100 && lime < 1000 && jalv.isRunning(); ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));

            if (const auto window = display.findViewableWindow ("VelmoraEQ"))
                if (const auto image = display.capture (*window))
                    lime = limePixels (*image);
        }

        EXPECT_GE (lime, 1000) << "no editor in jalv's window; windows: " << ::testing::PrintToString (display.viewableWindowTitles())
                               << "\n" << readWholeFile (log ("jalv.log"));
        EXPECT_TRUE (jalv.isRunning()) << readWholeFile (log ("jalv.log"));
        EXPECT_NE (readWholeFile (log ("jalv.log")).find ("UI:           " VELMORAEQ_LV2_URI ":UI"), std::string::npos)
            << readWholeFile (log ("jalv.log"));
        jalv.stop (std::chrono::seconds (5));
    }

    folder.deleteRecursively();
}
} // namespace
