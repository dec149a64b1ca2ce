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

    bool isLossy() const noexcept { return codec != 0; }

    // The sample formats that this build writes in this container, smallest first.
    std::vector<SampleFormat> sampleFormats() const;
};

// The containers this build of libsndfile can write.
const std::vector<Container>& writableContainers();

// The writable container for a file name's extension (case ignored), or null.
const Container* findContainerForFile (const juce::File& file);

// True when a file's extension (case ignored) is one of an audio format this
// build reads or writes: how a folder's audio files are told from the rest.
bool hasAudioFileExtension (const juce::File& file);

// One line per format for --help: what this build reads (libsndfile's own list,
// found by content) and what it writes (by extension, with the sample formats).
juce::String describeReadableFormats();
juce::String describeWritableFormats();

// The sample format the output gets. An explicit request must fit the container
// (else a Failure, exit 2); the input's own format is kept where the container holds
// it, else the nearest it holds: more bits before fewer, integers of 24 bits for
// float in an integer-only container. Empty for lossy containers.
std::optional<SampleFormat> chooseSampleFormat (const Container& container, SampleFormat inputFormat,
                                                std::optional<SampleFormat> requested, const juce::String& outputName);
