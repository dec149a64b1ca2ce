#pragma once

#include "SampleFormat.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The file formats the renderer writes, chosen by OUTPUT's extension, and what
// libsndfile (as built on this machine) can do with them.
struct Container
{
    juce::String name;            // "WAV", "Ogg Vorbis"
    juce::StringArray extensions; // lower case, without the dot; the first is the usual one
    int major = 0;                // libsndfile major format
    int codec = 0;                // the fixed subtype of a lossy format; 0 when the sample format is chosen
    std::vector<int> onlyRates;   // the sample rates a codec takes, when it takes only some
    int highestRate = 768000;     // else every rate up to this one
    bool tensAbove65535 = false;  // above 65535 Hz only multiples of 10 (FLAC's frame headers)

    bool isLossy() const noexcept { return codec != 0; }

    bool takesSampleRate (int rate) const noexcept;

    // "sample rates: 8000, 12000 or 48000 Hz", "sample rates: 1000 to 200000 Hz"
    juce::String describeSampleRates() const;

    // The sample formats that this build writes in this container, smallest first.
    std::vector<SampleFormat> sampleFormats() const;
};

// The containers this build of libsndfile can write.
const std::vector<Container>& writableContainers();

// The writable container for an extension without its dot (case ignored), or null.
const Container* findContainerForExtension (const std::string& extension);

// True when an extension (without its dot, case ignored) is one of an audio format
// this build reads or writes: how a folder's audio files are told from the rest.
bool isAudioFileExtension (const std::string& extension);

// One line per format for --help: what this build reads (libsndfile's own list,
// found by content) and what it writes (by extension, with the sample formats).
juce::String describeReadableFormats();
juce::String describeWritableFormats();

// The sample format the output gets. An explicit request must fit the container
// (else a Failure, exit 2); the input's own format is kept where the container holds
// it, else the nearest it holds: more bits before fewer, integers of 24 bits for
// float in an integer-only container. Empty for lossy containers.
std::optional<SampleFormat> chooseSampleFormat (const Container& container, SampleFormat inputFormat,
                                                std::optional<SampleFormat> requested, const std::string& outputName);

// Throws a Failure (exit 2) when the container cannot be written at the input's rate.
void checkSampleRate (const Container& container, int sampleRate, const std::string& outputName);
