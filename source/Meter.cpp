#include "Meter.h"

#include <cmath>

Meter::Meter()
{
    // Every pixel is painted, so a repaint never has to redraw what lies underneath.
    setOpaque (true);
    startTimer (activeInterval);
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

    const auto dB = levelInDb();

    // The gradient spans the whole meter, so each height keeps its own colour.
    juce::ColourGradient gradient (juce::Colour (0xff006400), 0.0f, h,
                                   dB >= 0.0f ? juce::Colour (0xffff0000) : juce::Colour (0xffffff00), 0.0f, 0.0f,
                                   false);
    gradient.addColour (0.75, juce::Colour (0xff9acd32));
    g.setGradientFill (gradient);

    const auto barHeight = barHeightFor (dB);
    g.fillRect (1.0f, (h - 1.0f) - barHeight, w - 2.0f, barHeight);
}

void Meter::resized()
{
}

float Meter::levelInDb() const
{
    const auto level = levelSource != nullptr ? levelSource->load (std::memory_order_relaxed) : 0.0f;
    return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -100.0f) : -100.0f;
}

float Meter::barHeightFor (float dB) const
{
    const auto inside = (float) getHeight() - 2.0f;
    return juce::jlimit (0.0f, juce::jmax (0.0f, inside), (dB + 48.0f) * inside / 48.0f);
}

void Meter::timerCallback()
{
    // A level that stands still (no audio, or a steady tone) costs no drawing, and after
    // a second the meter looks less often, until the level moves again.
    const auto height = barHeightFor (levelInDb());

    if (height != lastShownHeight)
    {
        lastShownHeight = height;
        unchangedTicks = 0;
        repaint();

        if (getTimerInterval() != activeInterval)
            startTimer (activeInterval);
    }
    else if (++unchangedTicks == ticksBeforeResting)
    {
        startTimer (restingInterval);
    }
}
