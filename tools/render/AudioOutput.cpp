#include "AudioOutput.h"

#include "Failure.h"
#include "Metadata.h"
#include "OpenSoundFile.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Room for the header and metadata chunks next to the samples.
constexpr juce::int64 headerAllowance = 1 << 20;

int bytesPerFrame (int numChannels, std::optional<SampleFormat> format)
{
    return numChannels * (format.has_value() ? bitsOf (*format) / 8 : 4);
}
} // namespace

AudioOutput::AudioOutput (int descriptor, const std::filesystem::path& outputPath, const std::string& displayName, const Container& container,
                          int channels, std::optional<SampleFormat> sampleFormat, double sampleRate, juce::int64 expectedFrames,
                          bool dither, const Metadata& metadata)
    : io (descriptor), path (outputPath), name (displayName), numChannels (channels), lossy (container.isLossy())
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
    std::string reason;
    auto callbacks = DescriptorIo::callbacks();
    handle = openSoundFile (callbacks, &io, SFM_WRITE, info, reason);

    if (handle == nullptr)
        throw Failure { exitBadOutput, "cannot write " + name + " as " + container.name.toStdString()
                                           + (sampleFormat.has_value() ? " " + describe (*sampleFormat).toStdString() : std::string())
                                           + " at " + std::to_string ((int) sampleRate) + " Hz: " + reason };

    if (major == SF_FORMAT_RF64 && expectedFrames < 0)
        sf_command (handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    metadata.writeTo (handle, major);

    if (sampleFormat.has_value() && isInteger (*sampleFormat))
        quantiser.emplace (bitsOf (*sampleFormat), dither);

    sixteenBits = quantiser.has_value() && bitsOf (*sampleFormat) == 16;
}

AudioOutput::~AudioOutput()
{
    if (handle != nullptr)
        sf_close (handle);
}

void AudioOutput::failWriting() const
{
    const auto error = io.getError();
    const auto reason = error != 0 ? std::string (std::strerror (error))
                                   : (handle != nullptr ? std::string (sf_strerror (handle)) + " (disk full?)" : std::string ("the file is incomplete"));
    throw Failure { exitRenderFailed, "writing " + name + " failed: " + reason };
}

void AudioOutput::checkWritten (sf_count_t written, int numFrames)
{
    if (written != numFrames || io.getError() != 0)
        failWriting();

    framesWritten += numFrames;
}

namespace
{
// The exponent's bits, all set for infinity and NaN alone: a test the compiler vectorises.
inline bool isFinite (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// A 32-bit count: a block's samples fit it, and 64-bit lanes would halve the vectors.
VELMORAEQ_VECTOR_CLONES
int interleaveStereoFinite (const float* left, const float* right, float* destination, int numFrames) noexcept
{
    int notFinite = 0;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto l = left[i], r = right[i];
        const auto leftFinite = isFinite (l), rightFinite = isFinite (r);
        notFinite += (leftFinite ? 0 : 1) + (rightFinite ? 0 : 1);
        destination[2 * i] = leftFinite ? l : 0.0f;
        destination[2 * i + 1] = rightFinite ? r : 0.0f;
    }

    return notFinite;
}

int copyFinite (const float* source, float* destination, int numFrames) noexcept
{
    int notFinite = 0;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto finite = isFinite (source[i]);
        notFinite += finite ? 0 : 1;
        destination[i] = finite ? source[i] : 0.0f;
    }

    return notFinite;
}
} // namespace

void AudioOutput::interleave (const float* left, const float* right, int numFrames)
{
    floats.resize ((size_t) numFrames * (size_t) numChannels);

    // A value past the float range (from input near it) becomes silence.
    overflowed += numChannels == 2 ? interleaveStereoFinite (left, right, floats.data(), numFrames)
                                   : copyFinite (left, floats.data(), numFrames);
}

template <typename Integer>
void AudioOutput::quantiseInto (std::vector<Integer>& results, const float* left, const float* right, int numFrames)
{
    // A few hundred frames at a time: interleaved, dithered and rounded while they are
    // still in the first-level cache. 256 frames are a multiple of the dither's groups.
    constexpr int framesPerPass = 256;
    results.resize ((size_t) numFrames * (size_t) numChannels);

    for (int first = 0; first < numFrames; first += framesPerPass)
    {
        const auto frames = std::min (framesPerPass, numFrames - first);
        interleave (left + first, right + first, frames);
        quantiser->quantise (floats.data(), results.data() + (size_t) first * (size_t) numChannels, floats.size());
    }
}

void AudioOutput::write (const float* left, const float* right, int numFrames)
{
    if (quantiser.has_value())
    {
        // Handed over as the file stores them, libsndfile writes 16-bit samples in one
        // call with no conversion pass of its own: the writing thread's time is a render's.
        if (sixteenBits)
        {
            quantiseInto (shorts, left, right, numFrames);
            checkWritten (sf_writef_short (handle, shorts.data(), numFrames), numFrames);
            return;
        }

        quantiseInto (integers, left, right, numFrames);
        checkWritten (sf_writef_int (handle, integers.data(), numFrames), numFrames);
        return;
    }

    interleave (left, right, numFrames);

    // Lossy encoders take full scale as their limit too.
    if (lossy)
        for (const auto value : floats)
            floatsPastFullScale += std::abs (value) > 1.0f ? 1 : 0;

    checkWritten (sf_writef_float (handle, floats.data(), numFrames), numFrames);
}

void AudioOutput::writeUnchanged (const int* frames, int numFrames)
{
    checkWritten (sf_writef_int (handle, frames, numFrames), numFrames);
}

void AudioOutput::writeUnchanged (const float* frames, int numFrames)
{
    checkWritten (sf_writef_float (handle, frames, numFrames), numFrames);
}

void AudioOutput::writeUnchanged (const double* frames, int numFrames)
{
    checkWritten (sf_writef_double (handle, frames, numFrames), numFrames);
}

void AudioOutput::finish()
{
    const auto closed = sf_close (handle);
    handle = nullptr;

    if (closed != 0 || io.getError() != 0)
        failWriting();

    // Read the header back: the library reports no error from some of its own writes.
    SF_INFO info {};
    std::string reason;
    auto* check = openSoundFile (path, SFM_READ, info, reason);

    if (check == nullptr)
        failWriting();

    sf_close (check);

    // Lossy formats only estimate their length; the rest must hold every frame.
    if (info.channels != numChannels || (! lossy && info.frames != framesWritten))
        failWriting();
}

juce::int64 AudioOutput::getSamplesPastFullScale() const noexcept
{
    return quantiser.has_value() ? quantiser->getClippedSamples() : floatsPastFullScale;
}
