// Needs a display: the editor gets a real window, so repaints go through the window system.
#include "EditorTestSupport.h"

#include <functional>

namespace
{
// Counts the editor's own paints, and every redraw of its area (paintOverChildren runs on
// each redraw, also when only a meter changed and the editor's paint is skipped).
class CountingEditor : public GUIEditor
{
public:
    using GUIEditor::GUIEditor;

    void paint (juce::Graphics& g) override
    {
        ++paintCalls;
        GUIEditor::paint (g);
    }

    void paintOverChildren (juce::Graphics&) override
    {
        ++redraws;
    }

    int paintCalls = 0;
    int redraws = 0;
};

bool waitFor (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        editortest::pumpMessages (5);

    return condition();
}

// Changes both levels every few milliseconds for half a second while the loop runs.
void animateMeters (VelmoraEqAudioProcessor& processor)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 500.0;
    float phase = 0.0f;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        phase += 0.1f;
        processor.inputLevel = 0.5f + 0.5f * std::sin (phase);
        processor.outputLevel = 0.5f + 0.5f * std::cos (phase);
        editortest::pumpMessages (5);
    }
}

TEST (GUIEditorOnScreen, AnimatedMetersNeverRepaintThePicture)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    VelmoraEqAudioProcessor processor;
    CountingEditor editor { processor, processor.valueTreeState };

    // The framework's splash screen, if this editor shows one: it stands for two seconds
    // after its first paint, then fades out over the editor (repainting it) and goes away.
    juce::Component::SafePointer<juce::Component> splash;

    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr)
            splash = child;

    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_NE (editor.getPeer(), nullptr);
    ASSERT_TRUE (waitFor ([&] { return editor.paintCalls > 0; }, 5000)) << "the window was never painted";
    ASSERT_TRUE (waitFor ([&] { return splash == nullptr; }, 10000)) << "the splash screen never went away";

    // The window system's own exposure of the new window brings one more full paint; wait
    // until the editor has been left alone for a while.
    auto paints = editor.paintCalls;
    const auto settleEnd = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    for (auto quietSince = juce::Time::getMillisecondCounterHiRes();
         juce::Time::getMillisecondCounterHiRes() < quietSince + 500.0 && juce::Time::getMillisecondCounterHiRes() < settleEnd;)
    {
        editortest::pumpMessages (10);

        if (editor.paintCalls != paints)
        {
            paints = editor.paintCalls;
            quietSince = juce::Time::getMillisecondCounterHiRes();
        }
    }

    const auto redraws = editor.redraws;
    animateMeters (processor);

    // About ten meter repaints reached the window; none of them needed the picture.
    EXPECT_GE (editor.redraws - redraws, 4);
    EXPECT_EQ (editor.paintCalls, paints);

    editor.removeFromDesktop();
}

} // namespace
