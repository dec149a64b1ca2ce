#pragma once

#include "BandFilter.h"

#include <array>

// Whether a design rounded to float still sounds like the design. Float
// coefficients place a pole only to about 1e-7; where the poles crowd z = 1 (a low
// shelf far below the sample rate, a low peak at 384 kHz) that moves the response
// by tenths of a dB or more, and can put a pole on the unit circle. Such designs
// run in double instead (BandEngine). The check is made once per design that a
// band comes to rest on, over a grid of frequencies prepared with the rate.
class FloatDesignCheck
{
public:
    // Largest deviation of the float design from the double one that keeps float,
    // anywhere from 20 Hz to min(20 kHz, 0.45 x rate). The running filter adds its
    // own rounding on top: this leaves room for it within 0.05 dB.
    static constexpr double toleranceDb = 0.03;
    static constexpr double lowestFrequency = 20.0;
    static constexpr double highestFrequency = 20000.0;
    static constexpr double highestFrequencyRatio = 0.45;

    void prepare (double sampleRate) noexcept;

    bool holds (const juce::IIRCoefficients& rounded, const BandFilter::Coefficients& exact) const noexcept;

private:
    // Log-spaced: a Q 3 band spans about 25 points of it.
    static constexpr int numPoints = 160;

    // sin^2 (w / 2) at each point: the magnitude formula in this variable stays
    // accurate where poles sit next to z = 1 (the one in cos w cancels).
    std::array<double, numPoints> phi {};
    int count = 0;
};
