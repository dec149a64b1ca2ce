#pragma once

// What the renderer's tests share: test signals, the processor's own rendering to
// compare with, and a fixture that runs the built tool in a scratch folder.

#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ProcessorHelpers.h"
#include "SignalHelpers.h"
#include "SoundFiles.h"
#include "Subprocess.h"

#include <cstring>
#include <map>

inline const std::string toolPath = VELMORAEQ_RENDER_PATH;

// The tool's environment: in sanitizer builds, LeakSanitizer skips a known leak of libsndfile's.
inline const EnvironmentChanges toolEnvironment { { "LSAN_OPTIONS", "print_suppressions=0:suppressions=" VELMORAEQ_LEAK_SUPPRESSIONS } };

// Tones on mid and side and a little noise: every band has something to shape,
// and peaks stay low enough that a +12 dB band does not clip.
inline juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, float level = 1.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (1234);
    const double tones[] = { 90.0, 1700.0, 6000.0, 14000.0 };

    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double value = 0.02 * (random.nextDouble() * 2.0 - 1.0);

            for (size_t t = 0; t < std::size (tones); ++t)
                value += 0.04 * std::sin (juce::MathConstants<double>::twoPi * tones[t] * i / sampleRate + (double) (channel * (int) (t + 1)));

            buffer.setSample (channel, i, level * (float) value);
        }
    }

    return buffer;
}

inline void writeAudioFile (const juce::File& file, Container container, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    ASSERT_TRUE (writeSoundFile (file, soundFileFormat (container, bits), buffer, sampleRate)) << "cannot write " << file.getFullPathName();
}

// A long quiet file, written block by block so that it needs no buffer of its own length.
inline void writeLongFile (const juce::File& file, int frames)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (handle, nullptr);
    std::vector<short> block (2 * 4800, 100);

    for (int written = 0; written < frames; written += 4800)
        sf_writef_short (handle, block.data(), 4800);

    sf_close (handle);
}

inline juce::StringArray hiddenFilesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());

    return names;
}

using Settings = std::vector<std::pair<const char*, float>>;

// The processor's own rendering, in blocks of another size than the tool's.
inline juce::AudioBuffer<float> renderReference (const juce::AudioBuffer<float>& input, double sampleRate,
                                          const juce::MemoryBlock* state, const Settings& settings)
{
    VelmoraEqAudioProcessor processor;

    if (state != nullptr)
        processor.setStateInformation (state->getData(), (int) state->getSize());

    for (const auto& [id, value] : settings)
        SignalHelpers::setParameter (processor, id, value);

    juce::AudioBuffer<float> output (input);
    ProcessorHelpers::renderInBlocks (processor, output, sampleRate, 333);
    return output;
}

// Over the channels both have: a mono output is compared with the left of a stereo reference.
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0;

    for (int channel = 0; channel < std::min (a.getNumChannels(), b.getNumChannels()); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return worst;
}

// What the processor gets from a file: a mono file as left = right.
inline juce::AudioBuffer<float> asStereo (const juce::AudioBuffer<float>& samples)
{
    juce::AudioBuffer<float> stereo (2, samples.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        stereo.copyFrom (channel, 0, samples, std::min (channel, samples.getNumChannels() - 1), 0, samples.getNumSamples());

    return stereo;
}

inline bool channelsAreBitIdentical (const juce::AudioBuffer<float>& buffer, int first, int second)
{
    return std::memcmp (buffer.getReadPointer (first), buffer.getReadPointer (second), sizeof (float) * (size_t) buffer.getNumSamples()) == 0;
}

// A non-flat setting with a band of each shape and both channels.
inline const Settings shapedSettings {
    { ParameterIds::lowGain, 9.0f },     { ParameterIds::lowFreq, 120.0f },
    { ParameterIds::midLowGain, -8.0f }, { ParameterIds::midLowFreq, 1700.0f }, { ParameterIds::midLowMS, 1.0f },
    { ParameterIds::midHighGain, 6.5f }, { ParameterIds::midHighFreq, 6000.0f },
    { ParameterIds::highGain, -10.0f },  { ParameterIds::highFreq, 14000.0f },  { ParameterIds::highMS, 1.0f },
};

inline std::vector<std::string> setArguments (const Settings& settings)
{
    std::vector<std::string> args;

    for (const auto& [id, value] : settings)
    {
        args.push_back ("--set");
        args.push_back (std::string (id) + "=" + juce::String (value).toStdString());
    }

    return args;
}

using SignalHelpers::stateBlockFor;

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("velmoraeq-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    ProcessResult run (std::vector<std::string> args) const { return runUnder ({}, std::move (args)); }

    // The renderer started by another program (prlimit, say) that passes its arguments on.
    ProcessResult runUnder (std::vector<std::string> launcher, const std::vector<std::string>& args) const
    {
        launcher.push_back (toolPath);
        launcher.insert (launcher.end(), args.begin(), args.end());
        auto result = runProcess (launcher, toolEnvironment);

        // Debug builds of the framework announce its version on stderr at start.
        const std::string banner = "JUCE v";
        if (result.err.rfind (banner, 0) == 0)
            result.err.erase (0, result.err.find ('\n') + 1);

        return result;
    }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // Everything in the folder, to show that a failed run left nothing behind.
    juce::StringArray folderContents() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::File folder;
};
