/*
 * Defines the equaliser's parameters once as compile-time tables built on shared ID strings. The
 * processor walks the parameter table to create its host parameters. The band table groups the
 * same IDs by band, so a band number leads to its parameters and a changed ID leads back to its
 * band.
 */
#pragma once

#include <array>

// The twelve parameter IDs, shared by the processor, the editor and the tests.
namespace ParameterIds
{
// Saved states find their values by these strings, so changing one orphans the value stored under
// it. parameterChanged ignores case, so IDs must differ by more than that.
inline constexpr const char* lowGain     = "lowGain";
inline constexpr const char* lowMS       = "lowMS";
inline constexpr const char* lowFreq     = "lowFreq";
inline constexpr const char* midLowGain  = "midLowGain";
inline constexpr const char* midLowMS    = "midLowMS";
inline constexpr const char* midLowFreq  = "midLowFreq";
inline constexpr const char* midHighGain = "midHighGain";
inline constexpr const char* midHighMS   = "midHighMS";
inline constexpr const char* midHighFreq = "midHighFreq";
inline constexpr const char* highGain    = "highGain";
inline constexpr const char* highMS      = "highMS";
inline constexpr const char* highFreq    = "highFreq";

// One row per host parameter, in host-index order.
struct ParameterSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
};

// Neighbouring frequency ranges share their limit: low ends at 200, where mid-low begins.
inline constexpr std::array<ParameterSpec, 12> parameterTable {{
    { lowGain,     "LowGain",     -12.0f,    12.0f,     0.0f },
    { lowMS,       "LowMS",         0.0f,     1.0f,     0.0f },
    { lowFreq,     "LowFreq",      20.0f,   200.0f,   110.0f },
    { midLowGain,  "MidLowGain",  -12.0f,    12.0f,     0.0f },
    { midLowMS,    "MidLowMS",      0.0f,     1.0f,     0.0f },
    { midLowFreq,  "MidLowFreq",  200.0f,  3000.0f,  1600.0f },
    { midHighGain, "MidHighGain", -12.0f,    12.0f,     0.0f },
    { midHighMS,   "MidHighMS",     0.0f,     1.0f,     0.0f },
    { midHighFreq, "MidHighFreq", 3000.0f, 10000.0f,  6500.0f },
    { highGain,    "HighGain",    -12.0f,    12.0f,     0.0f },
    { highMS,      "HighMS",        0.0f,     1.0f,     0.0f },
    { highFreq,    "HighFreq",  10000.0f, 20000.0f, 15000.0f },
}};

// The three parameters of each band, bands ordered low, mid-low, mid-high, high.
struct BandParameterIds
{
    // All three have one type, so a row with swapped entries still compiles.
    const char* ms;
    const char* gain;
    const char* freq;
};

// The position is the band number passed to markChanged and read: midHighGain gives 2.
inline constexpr std::array<BandParameterIds, 4> bandParameterIds {{
    { lowMS,     lowGain,     lowFreq },
    { midLowMS,  midLowGain,  midLowFreq },
    { midHighMS, midHighGain, midHighFreq },
    { highMS,    highGain,    highFreq },
}};
} // namespace ParameterIds
