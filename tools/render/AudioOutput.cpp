#include "AudioOutput.h"

#include "Failure.h"
#include "Metadata.h"
#include "OpenSoundFile.h"

#include <cmath>

namespace
{
// Room for the header and metadata chunks next to the samples.
constexpr juce::int64 headerAllowance = 1 << 20;

int bytesPerFrame (int numChannels, std::optional<SampleFormat> format)
{
    return numChannels * (format.has_value() ? bitsOf (*format) / 8 : 4);
}
} // namespace

AudioOutput::AudioOutput (const juce::File& outputFile, const juce::String& displayName, const Container& container,
                          int channels, std::optional<SampleFormat> sampleFormat, double sampleRate, juce::int64 expectedFrames,
                          bool dither, const Metadata& metadata)
    : file (outputFile), name (displayName), numChannels (channels), lossy (container.isLossy())
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;

    auto major = container.major;
    const auto mayPass4GB = expectedFrames < 0 || expectedFrames * bytesPerFrame (numChannels, sampleFormat) + headerAllowance > wavSizeLimit;

    // A plain WAV keeps every chunk (cue points too), so RF64 only where WAV's
    // 32-bit sizes may not reach; for unknown lengths RF64 turns back into WAV at the end if it can.
    if (major == SF_FORMAT_WAV && mayPass4GB)
        major = SF_FORMAT_RF64;

    info.format = major | (lossy ? container.codec : subtypeFor (*sampleFormat, major));
    juce::String reason;
    handle = openSoundFile (file, SFM_WRITE, info, reason);

    if (handle == nullptr)
        throw Failure { exitBadOutput, "cannot write " + name + " as " + container.name
                                           + (sampleFormat.has_value() ? " " + describe (*sampleFormat) : juce::String())
                                           + " at " + juce::String ((int) sampleRate) + " Hz: " + reason };

    if (major == SF_FORMAT_RF64 && expectedFrames < 0)
        sf_command (handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    metadata.writeTo (handle);

    if (sampleFormat.has_value() && isInteger (*sampleFormat))
        quantiser.emplace (bitsOf (*sampleFormat), dither);
}

AudioOutput::~AudioOutput()
{
    if (handle != nullptr)
        sf_close (handle);
}

void AudioOutput::failWriting() const
{
    throw Failure { exitRenderFailed, "writing " + name + " failed: " + juce::String (handle != nullptr ? sf_strerror (handle) : "the file is incomplete") + " (disk full?)" };
}

void AudioOutput::write (const float* left, const float* right, int numFrames)
{
    sf_count_t written = 0;
    const float* const channels[] = { left, right };
    const auto count = (size_t) numFrames * (size_t) numChannels;

    if (quantiser.has_value())
    {
        integers.resize (count);

        for (size_t k = 0; k < count; ++k)
            integers[k] = quantiser->quantise (channels[k % (size_t) numChannels][k / (size_t) numChannels]);

        written = sf_writef_int (handle, integers.data(), numFrames);
    }
    else
    {
        floats.resize (count);

        for (size_t k = 0; k < count; ++k)
        {
            const auto sample = channels[k % (size_t) numChannels][k / (size_t) numChannels];
            floats[k] = sample;

            // Lossy encoders take full scale as their limit too.
            if (lossy)
                floatClips += std::abs (sample) > 1.0f ? 1 : 0;
        }

        written = sf_writef_float (handle, floats.data(), numFrames);
    }

    if (written != numFrames)
        failWriting();

    framesWritten += numFrames;
}

void AudioOutput::finish()
{
    const auto closed = sf_close (handle);
    handle = nullptr;

    if (closed != 0)
        failWriting();

    // The library's own writes report no error from the final flush: read the header back.
    SF_INFO info {};
    juce::String reason;
    auto* check = openSoundFile (file, SFM_READ, info, reason);

    if (check == nullptr)
        failWriting();

    sf_close (check);

    // Lossy formats only estimate their length; the rest must hold every frame.
    if (info.channels != numChannels || (! lossy && info.frames != framesWritten))
        failWriting();
}

juce::int64 AudioOutput::getClippedSamples() const noexcept
{
    return quantiser.has_value() ? quantiser->getClippedSamples() : floatClips;
}
