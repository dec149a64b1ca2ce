#include "FloatDesignCheck.h"

#include <cmath>

namespace
{
// |B|^2 / |A|^2 of a biquad at phi = sin^2 (w / 2), from its sums and products:
// (c0 + c1 + c2)^2 - 4 (c0 c1 + 4 c0 c2 + c1 c2) phi + 16 c0 c2 phi^2 for each side.
struct SquaredMagnitude
{
    double b0, b1, b2, a1, a2;

    static double side (double c0, double c1, double c2, double phi) noexcept
    {
        const auto sum = c0 + c1 + c2;
        return sum * sum - 4.0 * (c0 * c1 + 4.0 * c0 * c2 + c1 * c2) * phi + 16.0 * c0 * c2 * phi * phi;
    }

    double numerator (double phi) const noexcept { return side (b0, b1, b2, phi); }
    double denominator (double phi) const noexcept { return side (1.0, a1, a2, phi); }
};

// Both poles strictly inside the unit circle: the stability triangle.
bool isStable (double a1, double a2) noexcept
{
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}
} // namespace

void FloatDesignCheck::prepare (double sampleRate) noexcept
{
    const auto top = juce::jmin (highestFrequency, highestFrequencyRatio * sampleRate);
    count = top > lowestFrequency ? numPoints : 1;

    for (int i = 0; i < count; ++i)
    {
        const auto frequency = count == 1 ? juce::jmin (lowestFrequency, top)
                                          : lowestFrequency * std::pow (top / lowestFrequency, (double) i / (count - 1));
        const auto s = std::sin (juce::MathConstants<double>::pi * frequency / sampleRate);
        phi[(size_t) i] = s * s;
    }
}

bool FloatDesignCheck::holds (const juce::IIRCoefficients& rounded, const BandFilter::Coefficients& exact) const noexcept
{
    const auto* f = rounded.coefficients;

    if (! isStable (f[3], f[4]))
        return false;

    const SquaredMagnitude approximate { f[0], f[1], f[2], f[3], f[4] };
    const SquaredMagnitude design { exact[0], exact[1], exact[2], exact[3], exact[4] };

    // Power ratios rather than decibels: no logarithm per point.
    const auto highest = std::pow (10.0, toleranceDb / 10.0);
    const auto lowest = 1.0 / highest;

    for (int i = 0; i < count; ++i)
    {
        const auto p = phi[(size_t) i];
        const auto numerator = approximate.numerator (p) * design.denominator (p);
        const auto denominator = approximate.denominator (p) * design.numerator (p);

        // Written so that a NaN or a non-positive denominator fails too.
        if (! (denominator > 0.0 && numerator >= lowest * denominator && numerator <= highest * denominator))
            return false;
    }

    return true;
}
