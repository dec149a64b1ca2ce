// The LV2's editor in Debian's Ardour 7 with its window, on a private X server and
// Ardour's dummy backend: a session made by Ardour's own Lua interpreter, saved as
// Ardour saves a session whose plug-in window was open, reopens that window with the
// plug-in's X11 UI embedded.

#include <gtest/gtest.h>

#include "ArdourInstance.h"
#include "ArdourTools.h"
#include "EditorOutline.h"
#include "PluginTestSupport.h"
#include "XDisplay.h"
#include "XvfbServer.h"

#include <iostream>

namespace
{
using namespace plugintest;

const std::string routeName = "Take"; // what make-session.lua names its track
const std::string pluginName = "VelmoraEQ";

// Marks the route's plug-in window open in the session's GUI state, which is how
// Ardour saves a session whose plug-in window was open; loading it reopens the
// window with the plug-in's own editor. False when the session has no such plug-in.
bool showPluginWindowOnLoad (const juce::File& session)
{
    auto root = juce::XmlDocument::parse (session);
    auto* routes = root != nullptr ? root->getChildByName ("Routes") : nullptr;
    auto* route = routes != nullptr ? routes->getChildByAttribute ("name", routeName) : nullptr;
    auto* plugin = route != nullptr ? route->getChildByAttribute ("name", pluginName) : nullptr;

    if (plugin == nullptr || ! plugin->hasTagName ("Processor"))
        return false;

    auto* extra = root->getChildByName ("Extra");
    if (extra == nullptr)
        extra = root->createNewChildElement ("Extra");

    auto* ui = extra->getChildByName ("UI");
    if (ui == nullptr)
        ui = extra->createNewChildElement ("UI");

    auto* window = ui->createNewChildElement ("Window");
    window->setAttribute ("name", "P-" + route->getStringAttribute ("id") + "-" + plugin->getStringAttribute ("id"));
    window->setAttribute ("visible", 1);
    window->setAttribute ("x-off", 0);
    window->setAttribute ("y-off", 0);
    window->setAttribute ("x-size", -1);
    window->setAttribute ("y-size", -1);
    window->setAttribute ("custom-ui", 1);

    return session.replaceWithText (root->toString());
}

// Ardour titles a plug-in's window "<route>: <plug-in> (by <maker>) [LV2]".
std::optional<unsigned long> pluginWindow (XDisplay& display)
{
    for (const auto& title : display.viewableWindowTitles())
        if (title.rfind (routeName + ": " + pluginName + " ", 0) == 0)
            return display.findViewableWindow (title);

    return std::nullopt;
}

TEST (ArdourEditor, ReopensTheSavedPluginWindowWithTheEditorEmbedded)
{
    if (! ArdourTools::isInstalled() || ! ArdourInstance::isInstalled())
        GTEST_SKIP() << "Ardour 7 is not installed (Debian package ardour)";

    const auto folder = juce::File::createTempFile ("velmoraeq-ardour-editor");
    folder.createDirectory();
    const auto path = [&] (const std::string& name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    {
        const ArdourTools tools (folder.getFullPathName().toStdString(), VELMORAEQ_LV2_BUNDLE);
        const auto made = tools.runScript (VELMORAEQ_ARDOUR_SCRIPTS "/make-session.lua",
                                           { path ("session"), "eq", VELMORAEQ_LV2_URI, "0.5", "LowGain=6" });
        ASSERT_EQ (made.exitCode, 0) << made.out << made.err;

        const auto session = folder.getChildFile ("session/eq.ardour");
        ASSERT_TRUE (showPluginWindowOnLoad (session)) << session.loadFileAsString();

        XvfbServer xvfb (path ("xvfb.log"), 1280, 1024);
        ArdourInstance ardour (tools, xvfb.display(), session.getFullPathName().toStdString());
        XDisplay display (xvfb.display());

        // Starting Ardour and loading the session takes 10 to 30 s on two busy cores.
        const auto lime = waitForEditorOutline (display, [&] { return pluginWindow (display); }, [&] { return ardour.isRunning(); }, 600);

        EXPECT_GE (lime, editorOutlineMinimum) << "no editor in Ardour's plug-in window; windows: "
                                               << ::testing::PrintToString (display.viewableWindowTitles());
        EXPECT_TRUE (ardour.isRunning());

        if (HasFailure())
            std::cerr << "---- ardour.log\n" << readWholeFile (ardour.logFile());
    }

    folder.deleteRecursively();
}
} // namespace
