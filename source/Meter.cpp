#include "Meter.h"

#include <cmath>

Meter::Meter()
{
    // Every pixel is painted, so a repaint never has to redraw what lies underneath.
    setOpaque (true);
    startTimer (50);
}

Meter::~Meter()
{
    stopTimer();
}

void Meter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (0.0f, 0.0f, w, h, 1.0f);

    if (levelSource == nullptr)
        return;

    const auto level = levelSource->load (std::memory_order_relaxed);
    const auto dB = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -100.0f) : -100.0f;

    // The gradient spans the whole meter, so each height keeps its own colour.
    juce::ColourGradient gradient (juce::Colour (0xff006400), 0.0f, h,
                                   dB >= 0.0f ? juce::Colour (0xffff0000) : juce::Colour (0xffffff00), 0.0f, 0.0f,
                                   false);
    gradient.addColour (0.75, juce::Colour (0xff9acd32));
    g.setGradientFill (gradient);

    const auto inside = h - 2.0f;
    auto barHeight = (dB + 48.0f) * inside / 48.0f;

    if (barHeight < 0.0f)
        barHeight = 0.0f;

    if (barHeight > inside)
        barHeight = inside;

    g.fillRect (1.0f, (h - 1.0f) - barHeight, w - 2.0f, barHeight);
}

void Meter::resized()
{
}

void Meter::timerCallback()
{
    repaint();
}
