#pragma once

#include "AudioFormats.h"
#include "DescriptorIo.h"
#include "Quantiser.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct Metadata;

// A mono or stereo output file written through libsndfile. Integer samples are rounded
// (and dithered) here, float and lossy outputs get the processor's floats as they are.
class AudioOutput
{
public:
    // Writes through `descriptor`, the open temporary file at `path`; `displayName` is
    // the name the user gave. `expectedFrames` (-1 when unknown) picks RF64 for a WAV
    // past 4 GB. A mono output (`numChannels` 1) writes the left channel alone.
    AudioOutput (int descriptor, const std::filesystem::path& path, const std::string& displayName, const Container& container,
                 int numChannels, std::optional<SampleFormat> sampleFormat, double sampleRate, juce::int64 expectedFrames,
                 bool dither, const Metadata& metadata);
    ~AudioOutput();

    void write (const float* left, const float* right, int numFrames);

    // Interleaved frames copied as they are: integers left-justified in 32 bits, or
    // floats or doubles at full scale ±1. Only for a sample format that holds them exactly.
    void writeUnchanged (const int* frames, int numFrames);
    void writeUnchanged (const float* frames, int numFrames);
    void writeUnchanged (const double* frames, int numFrames);

    // Closes the file and reads its header back; throws a Failure when anything
    // was not written whole (a full disk, say).
    void finish();

    // Samples past full scale: clipped in integer outputs, kept by lossy encoders.
    juce::int64 getSamplesPastFullScale() const noexcept;

    // Samples the equaliser took past the float range (from huge float input), written as 0.
    juce::int64 getOverflowedSamples() const noexcept { return overflowed; }

    bool isLossy() const noexcept { return lossy; }

    static constexpr juce::int64 wavSizeLimit = 0xffffffffLL;

private:
    void interleave (const float* left, const float* right, int numFrames);

    template <typename Integer>
    void quantiseInto (std::vector<Integer>& results, const float* left, const float* right, int numFrames);

    void checkWritten (sf_count_t written, int numFrames);
    [[noreturn]] void failWriting() const;

    DescriptorIo io;
    SNDFILE* handle = nullptr;
    std::filesystem::path path;
    std::string name;
    int numChannels;
    bool lossy;
    std::optional<Quantiser> quantiser;
    std::vector<float> floats;
    std::vector<std::int32_t> integers;
    std::vector<std::int16_t> shorts;
    bool sixteenBits = false;
    juce::int64 framesWritten = 0, floatsPastFullScale = 0, overflowed = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioOutput)
};
