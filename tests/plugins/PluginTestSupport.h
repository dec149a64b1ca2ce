#pragma once

// What the LV2 and VST3 host tests share: the expected parameter table, a
// non-flat setting, the saved-state block as the application writes it, test
// signals, and the reference rendering by velmoraeq-render (the processor's own
// processBlock; this executable carries a plug-in host and so cannot link the
// product's shared code).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "Subprocess.h"

#include <string>
#include <vector>

namespace plugintest
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
};

// Host-index order, written out: the hosts must see exactly this.
inline const ExpectedParameter expectedParameters[12] = {
    { "lowGain", "LowGain", -12, 12, 0 },
    { "lowMS", "LowMS", 0, 1, 0 },
    { "lowFreq", "LowFreq", 20, 200, 110 },
    { "midLowGain", "MidLowGain", -12, 12, 0 },
    { "midLowMS", "MidLowMS", 0, 1, 0 },
    { "midLowFreq", "MidLowFreq", 200, 3000, 1600 },
    { "midHighGain", "MidHighGain", -12, 12, 0 },
    { "midHighMS", "MidHighMS", 0, 1, 0 },
    { "midHighFreq", "MidHighFreq", 3000, 10000, 6500 },
    { "highGain", "HighGain", -12, 12, 0 },
    { "highMS", "HighMS", 0, 1, 0 },
    { "highFreq", "HighFreq", 10000, 20000, 15000 },
};

struct Setting
{
    int index; // into expectedParameters
    float value;
};

// Every band away from its default, two of them on the side channel.
inline const std::vector<Setting> shapedSettings {
    { 0, 9.0f }, { 2, 120.0f },
    { 3, -8.0f }, { 4, 1.0f }, { 5, 1700.0f },
    { 6, 6.5f }, { 8, 6000.0f },
    { 9, -10.0f }, { 10, 1.0f }, { 11, 14000.0f },
};

inline float normalised (const Setting& s)
{
    const auto& p = expectedParameters[s.index];
    return juce::NormalisableRange<float> (p.minimum, p.maximum).convertTo0to1 (s.value);
}

// The saved-state block ("Save current state..." writes exactly this): magic,
// text length, the parameter tree as one line of XML, a terminating zero.
inline juce::MemoryBlock makeStateBlock (const std::vector<Setting>& settings)
{
    juce::XmlElement root ("eqvts");

    for (int i = 0; i < 12; ++i)
    {
        auto value = expectedParameters[i].defaultValue;

        for (const auto& s : settings)
            if (s.index == i)
                value = s.value;

        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", expectedParameters[i].id);
        param->setAttribute ("value", (double) value);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

// The parameter values in a saved-state block, by ID; empty if it is none.
inline std::map<juce::String, double> readStateBlock (const void* data, int size)
{
    std::map<juce::String, double> values;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size); xml != nullptr && xml->hasTagName ("eqvts"))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

    return values;
}

// Tones on mid and side and some noise, at most about -12 dBFS.
inline juce::AudioBuffer<float> makeSignal (int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (77);
    const double tones[] = { 90.0, 1700.0, 6000.0, 14000.0 };

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
        {
            double value = 0.02 * (random.nextDouble() * 2.0 - 1.0);

            for (size_t t = 0; t < std::size (tones); ++t)
                value += 0.04 * std::sin (juce::MathConstants<double>::twoPi * tones[t] * i / sampleRate + (double) (channel * (int) (t + 1)));

            buffer.setSample (channel, i, (float) value);
        }

    return buffer;
}

// The same sine on both channels.
inline juce::AudioBuffer<float> makeTone (double frequency, float amplitude, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    return buffer;
}

// The largest change from one sample to the next, on either channel.
inline float largestSampleStep (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (buffer.getSample (channel, i) - buffer.getSample (channel, i - 1)));

    return largest;
}

// A sine of peak A moves at most 2 A sin(w/2) from one sample to the next.
inline float largestSineStep (float peak, double frequency, double sampleRate)
{
    return 2.0f * peak * (float) std::sin (juce::MathConstants<double>::pi * frequency / sampleRate);
}

inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    juce::AudioBuffer<float> buffer;

    if (reader != nullptr)
    {
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }

    return buffer;
}

// The level of the whole cycle of `cycle` samples from `start`, in dB over the input's.
inline float cycleGainDb (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int start, int cycle)
{
    return juce::Decibels::gainToDecibels (output.getRMSLevel (0, start, cycle) / input.getRMSLevel (0, start, cycle), -200.0f);
}

// How a tone's level moved over the quarter second after a gain change at `onset`,
// cycle by cycle: where it passed 10 % and 90 % of the way to `designDb` (-1 if
// never), and the largest fall from one cycle to the next on the way.
struct GlideShape
{
    int rise10 = -1, rise90 = -1;
    float largestFall = 0.0f;

    double riseMilliseconds (double sampleRate) const { return 1000.0 * (rise90 - rise10) / sampleRate; }
};

inline GlideShape measureGlide (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                int onset, int cycle, float designDb, double sampleRate)
{
    GlideShape shape;
    auto previousDb = cycleGainDb (output, input, onset - cycle, cycle);

    for (int start = onset - cycle; start + cycle <= onset + (int) sampleRate / 4; start += cycle)
    {
        const auto db = cycleGainDb (output, input, start, cycle);
        shape.largestFall = std::max (shape.largestFall, previousDb - db);
        previousDb = db;

        if (shape.rise10 < 0 && db >= 0.1f * designDb)
            shape.rise10 = start;
        if (shape.rise90 < 0 && db >= 0.9f * designDb)
            shape.rise90 = start;
    }

    return shape;
}

// VelmoraEqAudioProcessor's own rendering of `input`, from a saved-state block.
inline juce::AudioBuffer<float> renderReference (const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const juce::MemoryBlock& state, std::string& error)
{
    const auto folder = juce::File::createTempFile ("velmoraeq-reference");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav"), stateFile = folder.getChildFile ("eq.state");
    writeFloatWav (in, input, sampleRate);
    stateFile.replaceWithData (state.getData(), state.getSize());

    const auto result = runProcess ({ VELMORAEQ_RENDER_PATH, "--float", "--state", stateFile.getFullPathName().toStdString(),
                                      in.getFullPathName().toStdString(), out.getFullPathName().toStdString() });
    error = result.exitCode == 0 ? std::string() : result.err;
    auto rendered = readWav (out);
    folder.deleteRecursively();
    return rendered;
}

inline float maxDifference (const juce::AudioBuffer<float>& a, int aOffset, const juce::AudioBuffer<float>& b, int numSamples)
{
    float worst = 0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            worst = std::max (worst, std::abs (a.getSample (channel, aOffset + i) - b.getSample (channel, i)));

    return worst;
}

// The largest difference between a and b, sample for sample, from `from` to the end.
inline float maxDifferenceFrom (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    float worst = 0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = from; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return worst;
}
} // namespace plugintest
