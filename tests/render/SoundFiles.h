#pragma once

// Writes and reads the tests' audio files through libsndfile, independently of the
// renderer's own code.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <string>

enum class Container { wav, aiff, flac };

// The libsndfile format of a file of `bits` bits; 32-bit WAV files are float, as audio tools write them.
int soundFileFormat (Container container, int bits);

// False (and nothing written) when libsndfile refuses the format.
bool writeSoundFile (const juce::File& file, int format, const juce::AudioBuffer<float>& buffer, double sampleRate);

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0;
    int format = 0; // libsndfile major | subtype; 0 when the file cannot be read
    int bits = 0;
    bool isFloat = false;
    juce::String formatName; // "WAV file", "AIFF file", "FLAC file", ...
};

AudioFile readSoundFile (const juce::File& file);

// A text field of a file (SF_STR_TITLE...), empty when missing or unreadable.
std::string readSoundFileString (const juce::File& file, int type);
