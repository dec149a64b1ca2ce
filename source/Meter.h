#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// A vertical level bar on a linear decibel scale from -48 dB to 0 dB, repainted at up to 20 Hz.
// It shows the value as it is: rise and fall come from the processor's level followers.
class Meter : public juce::Component,
              public juce::Timer
{
public:
    Meter();
    ~Meter() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The level to show (linear, 1.0 = full scale), written by the audio thread; not owned.
    const std::atomic<float>* levelSource = nullptr;

private:
    float levelInDb() const;
    float barHeightFor (float dB) const;

    static constexpr int activeInterval = 50, restingInterval = 250, ticksBeforeResting = 20; // ms, ms, ticks

    float lastShownHeight = -1.0f; // the bar height last drawn: all that a repaint would change
    int unchangedTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (Meter)
};
