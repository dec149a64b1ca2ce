#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How the samples of a file are stored, as far as the renderer chooses it.
enum class SampleFormat
{
    int8,
    int16,
    int24,
    int32,
    float32,
    float64
};

juce::String describe (SampleFormat format);    // "16-bit integer", "32-bit float"
bool isInteger (SampleFormat format) noexcept;
int bitsOf (SampleFormat format) noexcept;

// The sample format of a libsndfile subtype as the renderer keeps it: PCM and float
// as they are; companded and ADPCM data as 16-bit, lossless codecs at their depth,
// and perceptual codecs (Vorbis, Opus, MPEG) as 24-bit, which holds all they decode.
SampleFormat sampleFormatOfSubtype (int subtype) noexcept;

// The libsndfile subtype that stores `format` (8-bit: signed or unsigned,
// whichever `major` takes).
int subtypeFor (SampleFormat format, int major);
