#pragma once

// One band's settings as the audio thread runs them: the latest finite values
// its parameters held.
struct BandSettings
{
    int ms = 0;      // 0 mid, 1 side: the channel the band filters
    float gain = 0;  // dB
    int freq = 0;    // whole Hz
};
