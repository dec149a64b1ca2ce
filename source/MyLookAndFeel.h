#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The knobs' own drawing: a shaded body and rim, a light pointer bar near the rim
// and a ring of 21 grey dots over the travel. Everything else is LookAndFeel_V4's.
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MyLookAndFeel();
    ~MyLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MyLookAndFeel)
};
