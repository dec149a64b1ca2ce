#pragma once

// The equaliser's bands as the cookbook gives them (R. Bristow-Johnson), in double,
// written from the formulas and not from the framework's or the product's code: what
// the tests hold the sound to.

#include <algorithm>
#include <cmath>
#include <complex>

namespace Cookbook
{
constexpr double pi = 3.14159265358979323846;
constexpr double quality = 3.0;

enum Position { lowShelf = 0, peakLow = 1, peakHigh = 2, highShelf = 3 };

//==============================================================================
// The reference: the cookbook biquads (R. Bristow-Johnson), in double, with the
// shelf slope set through Q as the framework does. Written from the formulas, not
// from the framework's code.
struct Biquad
{
    double b0, b1, b2, a1, a2; // normalised by a0
};

inline Biquad cookbook (int position, double rate, double frequency, double gainDb)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * frequency / rate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * quality);
    const double shelfTerm = 2.0 * std::sqrt (a) * alpha;

    double b0, b1, b2, a0, a1, a2;

    switch (position)
    {
        case lowShelf:
            b0 = a * ((a + 1) - (a - 1) * cosW + shelfTerm);
            b1 = 2 * a * ((a - 1) - (a + 1) * cosW);
            b2 = a * ((a + 1) - (a - 1) * cosW - shelfTerm);
            a0 = (a + 1) + (a - 1) * cosW + shelfTerm;
            a1 = -2 * ((a - 1) + (a + 1) * cosW);
            a2 = (a + 1) + (a - 1) * cosW - shelfTerm;
            break;

        case highShelf:
            b0 = a * ((a + 1) + (a - 1) * cosW + shelfTerm);
            b1 = -2 * a * ((a - 1) + (a + 1) * cosW);
            b2 = a * ((a + 1) + (a - 1) * cosW - shelfTerm);
            a0 = (a + 1) - (a - 1) * cosW + shelfTerm;
            a1 = 2 * ((a - 1) - (a + 1) * cosW);
            a2 = (a + 1) - (a - 1) * cosW - shelfTerm;
            break;

        default: // peak
            b0 = 1 + alpha * a;
            b1 = -2 * cosW;
            b2 = 1 - alpha * a;
            a0 = 1 + alpha / a;
            a1 = -2 * cosW;
            a2 = 1 - alpha / a;
            break;
    }

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

inline double magnitude (const Biquad& h, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency / rate); // z^-1 on the unit circle
    const auto z2 = z1 * z1;
    return std::abs ((h.b0 + h.b1 * z1 + h.b2 * z2) / (1.0 + h.a1 * z1 + h.a2 * z2));
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// The larger pole radius of 1 + a1 z^-1 + a2 z^-2.
inline double largestPoleRadius (double a1, double a2)
{
    const auto root = std::sqrt (std::complex<double> (a1 * a1 - 4.0 * a2, 0.0));
    return std::max (std::abs ((-a1 + root) / 2.0), std::abs ((-a1 - root) / 2.0));
}
} // namespace Cookbook
