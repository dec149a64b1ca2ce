#pragma once

// Where the equaliser reads a band's settings when the band has been marked as
// changed: the values as they are stored now (the parameters' own), raw, which
// may be anything a host sent, NaN included.
struct BandValues
{
    float gain;      // dB
    float frequency; // Hz
    float channel;   // 0 mid, 1 side
};

class BandValueSource
{
public:
    virtual ~BandValueSource() = default;

    // Any thread; the audio thread calls it, so it must not lock or allocate.
    virtual BandValues read (int band) const noexcept = 0;
};
