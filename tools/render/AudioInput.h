#pragma once

#include "SampleFormat.h"
#include "UsableSampleRates.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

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
    explicit AudioInput (const juce::File& file);

    // Takes over a handle already opened (from memory, say) and checks it the same way.
    AudioInput (SNDFILE* openedHandle, const SF_INFO& openedInfo, const juce::String& displayName);

    ~AudioInput();

    const juce::String& getName() const noexcept { return name; }
    double getSampleRate() const noexcept { return (double) info.samplerate; }
    SampleFormat getSampleFormat() const noexcept { return sampleFormatOfSubtype (info.format); }
    int getFormat() const noexcept { return info.format; }
    int getNumChannels() const noexcept { return info.channels; }
    SNDFILE* getHandle() const noexcept { return handle; }

    // The frame count the header claims, or -1 when the format does not say.
    juce::int64 getClaimedFrames() const noexcept;

    // Reads up to `numFrames` frames into two channel arrays (a mono file into both)
    // and returns how many it read: fewer only at the end. Throws a Failure (exit 1) when the library reports
    // an error, so a file that could not be read whole is never passed off as rendered.
    int read (float* left, float* right, int numFrames);

    juce::int64 getFramesRead() const noexcept { return framesRead; }

    // After the last read: a warning when the file held less than its header claimed.
    juce::String describeShortfall() const;

    // After the last read: throws a Failure (exit 3) when not one frame could be read
    // from a file that claims to hold some (or does not say).
    void checkSomethingWasRead() const;

private:
    void check();

    SNDFILE* handle = nullptr;
    SF_INFO info {};
    juce::String name;
    std::vector<float> interleaved;
    juce::int64 framesRead = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioInput)
};
