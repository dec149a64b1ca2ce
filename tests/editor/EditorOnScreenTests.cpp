// Needs a display: the editor gets a real window, so repaints go through the window system.
#include "EditorTestSupport.h"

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

TEST (GUIEditorOnScreen, AnimatedMetersNeverRepaintThePicture)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    VelmoraEqAudioProcessor processor;
    CountingEditor editor { processor, processor.valueTreeState };
    editor.addToDesktop (0);
    editor.setVisible (true);

    ASSERT_NE (editor.getPeer(), nullptr);
    ASSERT_TRUE (waitFor ([&] { return editor.paintCalls > 0; }, 5000)) << "the window was never painted";
    const auto paintsAtStart = editor.paintCalls;
    const auto redrawsAtStart = editor.redraws;

    // Levels change all the time while the meters' timers fire.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 500.0;
    float phase = 0.0f;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        phase += 0.1f;
        processor.inputLevel = 0.5f + 0.5f * std::sin (phase);
        processor.outputLevel = 0.5f + 0.5f * std::cos (phase);
        editortest::pumpMessages (5);
    }

    // About ten meter repaints reached the window; none of them needed the picture.
    EXPECT_GE (editor.redraws - redrawsAtStart, 4);
    EXPECT_EQ (editor.paintCalls, paintsAtStart);

    editor.removeFromDesktop();
}
} // namespace
