#pragma once

#include "AudioFormats.h"
#include "Quantiser.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <optional>
#include <vector>

struct Metadata;

// A mono or stereo output file written through libsndfile. Integer samples are rounded
// (and dithered) here, float and lossy outputs get the processor's floats as they are.
class AudioOutput
{
public:
    // `file` is where the data goes (the temporary file); `displayName` the name the
    // user gave. `expectedFrames` (-1 when unknown) picks RF64 for a WAV past 4 GB.
    // A mono output (`numChannels` 1) writes the left channel alone.
    AudioOutput (const juce::File& file, const juce::String& displayName, const Container& container, int numChannels,
                 std::optional<SampleFormat> sampleFormat, double sampleRate, juce::int64 expectedFrames,
                 bool dither, const Metadata& metadata);
    ~AudioOutput();

    void write (const float* left, const float* right, int numFrames);

    // Closes the file and reads its header back; throws a Failure when anything
    // was not written whole (a full disk, say).
    void finish();

    // Samples past full scale, clipped: integer and lossy outputs only.
    juce::int64 getClippedSamples() const noexcept;

    bool isLossy() const noexcept { return lossy; }

    static constexpr juce::int64 wavSizeLimit = 0xffffffffLL;

private:
    [[noreturn]] void failWriting() const;

    SNDFILE* handle = nullptr;
    juce::File file;
    juce::String name;
    int numChannels;
    bool lossy;
    std::optional<Quantiser> quantiser;
    std::vector<float> floats;
    std::vector<int> integers;
    juce::int64 framesWritten = 0, floatClips = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioOutput)
};
