#include "MyLookAndFeel.h"

#include <cmath>

MyLookAndFeel::MyLookAndFeel() = default;

MyLookAndFeel::~MyLookAndFeel() = default;

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float rotaryStartAngle,
                                      float rotaryEndAngle, juce::Slider& slider)
{
    const auto halfWidth = (float) width * 0.5f;
    const auto halfHeight = (float) height * 0.5f;
    const auto radius = (juce::jmin (halfWidth, halfHeight) - 4.0f) * 0.85f;
    const auto centreX = (float) x + halfWidth;
    const auto centreY = (float) y + halfHeight;
    const auto left = centreX - radius;
    const auto top = centreY - radius;
    const auto diameter = radius * 2.0f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto bottom = top + diameter;

    // Body, lighter at the top.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b2d31), left, top,
                                             juce::Colour (0xff18181c), left, bottom, false));
    g.fillEllipse (left, top, diameter, diameter);

    // Rim over the same span.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4e5053), left, top,
                                             juce::Colour (0xff0c0c10), left, bottom, false));
    g.drawEllipse (left, top, diameter, diameter, 1.5f);

    // Pointer: a bar on the 12 o'clock line from the rim a third of the way in, turned to the
    // position. Its gradient stays put, so the pointer is brightest when it points up.
    juce::Path pointer;
    pointer.addRectangle (-1.0f, -radius, 2.0f, radius * 0.33f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    g.setGradientFill (juce::ColourGradient (juce::Colours::white, left, top,
                                             juce::Colours::white.darker (0.2f), left, bottom, false));
    g.fillPath (pointer);

    // Dots over the travel, placed where the pointer would point for i/20 of the range.
    juce::Path dot;
    dot.addEllipse (-1.0f, (float) (-(double) radius * 1.17), 2.0f, 2.0f);
    g.setColour (juce::Colour (0xff808080));

    const auto skew = slider.getSkewFactor();

    for (int i = 0; i <= 20; ++i)
    {
        const auto proportion = std::pow ((double) ((float) i / 20.0f), skew);
        const auto dotAngle = (float) ((double) rotaryStartAngle
                                       + proportion * ((double) rotaryEndAngle - (double) rotaryStartAngle));
        auto placed = dot;
        placed.applyTransform (juce::AffineTransform::rotation (dotAngle).translated (centreX, centreY));
        g.fillPath (placed);
    }
}
