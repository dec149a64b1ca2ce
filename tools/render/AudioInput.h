#pragma once

#include "SampleFormat.h"
#include "UsableSampleRates.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

// A mono or stereo input file, opened through libsndfile (by content, not by name) and
// checked before anything is written. Nothing its header claims is trusted: the
// renderer reads until the library returns fewer frames than asked and compares
// what it got with what the header promised.
class AudioInput
{
public:
    static constexpr double lowestSampleRate = UsableSampleRates::lowest;
    static constexpr double highestSampleRate = UsableSampleRates::highest;

    // Opens and checks a file; throws a Failure (exit 3) that says what is wrong.
    // `displayName` is how messages name it.
    AudioInput (const std::filesystem::path& path, const std::string& displayName);

    // Takes over a handle already opened (from memory, say) and checks it the same way.
    AudioInput (SNDFILE* openedHandle, const SF_INFO& openedInfo, const std::string& displayName);

    ~AudioInput();

    const std::string& getName() const noexcept { return name; }
    double getSampleRate() const noexcept { return (double) info.samplerate; }
    SampleFormat getSampleFormat() const noexcept { return sampleFormatOfSubtype (info.format); }
    bool isLossy() const noexcept;
    int getFormat() const noexcept { return info.format; }
    int getNumChannels() const noexcept { return info.channels; }
    SNDFILE* getHandle() const noexcept { return handle; }

    // The frame count the header claims, or -1 when the format does not say.
    juce::int64 getClaimedFrames() const noexcept;

    // Reads up to `numFrames` frames into two channel arrays (a mono file into both)
    // and returns how many it read: fewer only at the end. NaN and infinite samples
    // become 0 and are counted. Throws a Failure (exit 1) when the library reports an
    // error before the end of the file, so a file that could not be read whole is
    // never passed off as rendered; an error in the file's last bytes ends it like a
    // cut-off file.
    int read (float* left, float* right, int numFrames);

    // Interleaved frames as the file holds them, for a copy that changes nothing:
    // integers left-justified in 32 bits, or floats or doubles (non-finite ones as 0, counted).
    int readUnchanged (int* frames, int numFrames);
    int readUnchanged (float* frames, int numFrames);
    int readUnchanged (double* frames, int numFrames);

    juce::int64 getFramesRead() const noexcept { return framesRead; }
    juce::int64 getNonFiniteSamples() const noexcept { return nonFinite; }

    // After the last read: a warning when the file held less than its header claimed.
    std::string describeShortfall() const;

    // After the last read: throws a Failure (exit 3) when not one frame could be read
    // from a file that claims to hold some (or does not say).
    void checkSomethingWasRead() const;

private:
    void check();
    int afterRead (sf_count_t got, int numFrames);
    int readSixteenBits (float* left, float* right, int numFrames);

    int descriptor = -1; // shared with the library, which reads through it

    SNDFILE* handle = nullptr;
    SF_INFO info {};
    std::string name, readError;
    std::vector<float> interleaved;
    std::vector<std::int16_t> shorts;
    juce::int64 framesRead = 0, nonFinite = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioInput)
};
