/*
 * Opens a sound file through libsndfile, hands out its frames block by block and judges afterwards
 * whether the file was whole. Both constructors end in the same check of channel count and sample
 * rate. Every read, split or unchanged, passes its result through afterRead, which decides whether
 * a short count is an end or a failure and adds to framesRead. The two closing queries weigh
 * framesRead and the kept readError against the header's claim, so they only make sense once the
 * last block has been read.
 */
#include "AudioInput.h"

#include "Failure.h"
#include "FilePaths.h"
#include "OpenSoundFile.h"
#include "VectorClones.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The exponent's bits are all set for infinity and NaN alone: an integer test that the
// compiler vectorises, where std::isfinite is a call per sample.
template <typename Sample, typename Bits>
juce::int64 zeroNonFinite (Sample* samples, size_t count, Bits exponent) noexcept
{
    static_assert (sizeof (Sample) == sizeof (Bits));
    juce::int64 replaced = 0;

    for (size_t i = 0; i < count; ++i)
    {
        Bits bits;
        // Copying the bytes is the defined way to see a float's bits; a pointer cast would break
        // the aliasing rules.
        std::memcpy (&bits, samples + i, sizeof (bits));
        // For example 1.0f is 0x3f800000, which differs from the mask 0x7f800000 once masked,
        // while a NaN of 0x7fc00000 masks to exactly that value.
        const auto finite = (bits & exponent) != exponent;
        replaced += finite ? 0 : 1;
        // Stored for every sample, changed or not, so that the loop has no branch to hinder
        // vectorising.
        samples[i] = finite ? samples[i] : Sample (0);
    }

    return replaced;
}

juce::int64 zeroNonFinite (float* samples, size_t count) noexcept
{
    // The third argument selects the template above, since this overload takes two; its type also
    // fixes Bits to the width of the sample.
    return zeroNonFinite (samples, count, std::uint32_t { 0x7f800000u });
}

juce::int64 zeroNonFinite (double* samples, size_t count) noexcept
{
    return zeroNonFinite (samples, count, std::uint64_t { 0x7ff0000000000000u });
}

// 1/32768 is exact: the floats are the ones the library's own conversion makes.
constexpr auto sixteenBitScale = 1.0f / 32768.0f;

// Turns interleaved left/right pairs into two arrays: frame 3 comes from in[6] and in[7]. -32768
// becomes exactly -1, and 32767 becomes 32767/32768, just below 1.
VELMORAEQ_VECTOR_CLONES
void splitSixteenBits (const std::int16_t* in, float* left, float* right, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        left[i] = (float) in[2 * i] * sixteenBitScale;
        right[i] = (float) in[2 * i + 1] * sixteenBitScale;
    }
}
} // namespace

AudioInput::AudioInput (const std::filesystem::path& path, const std::string& displayName)
    : name (displayName)
{
    // Tested before the regular-file check, which would otherwise report a folder as "no such
    // file".
    if (FilePaths::isFolder (path))
        throw Failure { exitBadInput, "cannot read " + name + ": it is a folder" };

    if (! FilePaths::exists (path) || ! FilePaths::isRegularFile (path))
        throw Failure { exitBadInput, "cannot read " + name + ": no such file" };

    descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
        throw Failure { exitBadInput, "cannot read " + name + ": " + std::strerror (errno) };

    std::string reason;
    handle = openSoundFile (descriptor, SFM_READ, info, reason);

    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed by hand here.
    if (handle == nullptr)
    {
        ::close (descriptor);
        throw Failure { exitBadInput, name + " is not an audio file that velmoraeq-render can read (" + reason + "; see --help for the formats)" };
    }

    check();
}

// The destructor closes the handle from now on. The descriptor stays -1, so afterRead cannot tell
// where the data ends and treats any library error on a short read as a failure.
AudioInput::AudioInput (SNDFILE* openedHandle, const SF_INFO& openedInfo, const std::string& displayName)
    : handle (openedHandle), info (openedInfo), name (displayName)
{
    check();
}

AudioInput::~AudioInput()
{
    // The handle goes first, because the library reads through the descriptor.
    if (handle != nullptr)
        sf_close (handle);

    if (descriptor >= 0)
        ::close (descriptor);
}

void AudioInput::check()
{
    // Runs inside a constructor, where a throw skips the destructor, so both resources are
    // released before throwing.
    const auto fail = [this] (const std::string& message)
    {
        sf_close (handle);
        handle = nullptr;

        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = -1;
        throw Failure { exitBadInput, message };
    };

    if (info.channels != 1 && info.channels != 2)
        fail (name + " has " + std::to_string (info.channels) + " channels; velmoraeq-render takes mono or stereo files (take a stereo pair first, e.g. sox in.wav pair.wav remix 1 2)");

    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        fail (name + " claims a sample rate of " + std::to_string (info.samplerate) + " Hz; velmoraeq-render takes "
              + std::to_string ((int) lowestSampleRate) + " to " + std::to_string ((int) highestSampleRate) + " Hz");
}

bool AudioInput::isLossy() const noexcept
{
    // The mask drops the container's bits, leaving only the codec to compare.
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I
        || subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

juce::int64 AudioInput::getClaimedFrames() const noexcept
{
    // A negative count and SF_COUNT_MAX both stand for an unknown length and give -1.
    return info.frames >= 0 && info.frames < SF_COUNT_MAX ? (juce::int64) info.frames : -1;
}

int AudioInput::afterRead (sf_count_t got, int numFrames)
{
    // Callers use the result as a loop bound and a sample count, so a negative one becomes 0.
    const auto frames = (int) juce::jmax<sf_count_t> (0, got);

    // A short read without a library error is the normal end. Once an error has been accepted as
    // truncation, readError is set and later calls do not judge it again.
    if (frames < numFrames && sf_error (handle) != SF_ERR_NO_ERROR && readError.empty())
    {
        const std::string error = sf_strerror (handle);

        // A decoder that fails on the file's last bytes (FLAC's "lost sync" on a
        // cut-off file) has met the end of a truncated file, not damage part-way.
        struct stat status {};
        // Seeking by 0 from the current position reports the offset without moving it, which
        // matters as the library shares it.
        const auto position = descriptor >= 0 ? ::lseek (descriptor, 0, SEEK_CUR) : -1;
        const auto atTheEnd = position >= 0 && ::fstat (descriptor, &status) == 0 && position >= status.st_size;

        if (! atTheEnd)
            throw Failure { exitRenderFailed, "reading " + name + " failed after " + std::to_string (framesRead + frames) + " frames: " + error };

        // The full stop goes because describeShortfall puts this text in the middle of a sentence.
        readError = juce::String (error).trimCharactersAtEnd (".").toStdString();
    }

    framesRead += frames;
    return frames;
}

int AudioInput::read (float* left, float* right, int numFrames)
{
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
        return readSixteenBits (left, right, numFrames);

    const auto channels = (size_t) info.channels;
    // Mono needs no splitting, so it is read straight into the left array.
    float* destination = left;

    if (channels == 2)
    {
        // The buffer only grows, so blocks of equal size allocate once.
        if ((size_t) numFrames * 2 > interleaved.size())
            interleaved.resize ((size_t) numFrames * 2);

        destination = interleaved.data();
    }

    const auto got = afterRead (sf_readf_float (handle, destination, numFrames), numFrames);
    // Counts samples, not frames, and runs before the mono copy, so a bad mono sample is counted
    // once.
    nonFinite += zeroNonFinite (destination, (size_t) got * channels);

    // A mono signal is left = right: all mid, no side.
    if (channels == 1)
    {
        std::memcpy (right, left, sizeof (float) * (size_t) got);
        return got;
    }

    for (int i = 0; i < got; ++i)
    {
        left[i] = interleaved[(size_t) i * 2];
        right[i] = interleaved[(size_t) i * 2 + 1];
    }

    return got;
}

int AudioInput::readSixteenBits (float* left, float* right, int numFrames)
{
    // Read as the file holds them and scaled here, in the same pass that splits the
    // channels: the library's own conversion would be a pass of its own. Integers
    // need no test for NaN.
    const auto channels = (size_t) info.channels;

    if ((size_t) numFrames * channels > shorts.size())
        shorts.resize ((size_t) numFrames * channels);

    const auto got = afterRead (sf_readf_short (handle, shorts.data(), numFrames), numFrames);

    if (channels == 1)
    {
        for (int i = 0; i < got; ++i)
            left[i] = right[i] = (float) shorts[(size_t) i] * sixteenBitScale;

        return got;
    }

    splitSixteenBits (shorts.data(), left, right, got);
    return got;
}

// `frames` must have room for numFrames times the channel count. Integers cannot be NaN or
// infinite, so nothing is replaced.
int AudioInput::readUnchanged (int* frames, int numFrames)
{
    return afterRead (sf_readf_int (handle, frames, numFrames), numFrames);
}

int AudioInput::readUnchanged (float* frames, int numFrames)
{
    const auto got = afterRead (sf_readf_float (handle, frames, numFrames), numFrames);
    nonFinite += zeroNonFinite (frames, (size_t) got * (size_t) info.channels);
    return got;
}

int AudioInput::readUnchanged (double* frames, int numFrames)
{
    const auto got = afterRead (sf_readf_double (handle, frames, numFrames), numFrames);
    nonFinite += zeroNonFinite (frames, (size_t) got * (size_t) info.channels);
    return got;
}

// The checks go from the most specific evidence to the least: a kept read error, then a frame
// count below the claim, then the library's log. An empty result means that none of them found
// anything.
std::string AudioInput::describeShortfall() const
{
    const auto claimed = getClaimedFrames();
    const auto rendered = "; rendered the " + std::to_string (framesRead) + " frames that are there";

    if (! readError.empty())
        return name + " ends part-way through its last block (" + readError + "; truncated?)" + rendered;

    if (claimed >= 0 && framesRead < claimed)
        return name + " holds fewer frames than the " + std::to_string (claimed) + " its header claims (truncated?)" + rendered;

    // For most formats the library quietly trims a size that runs past the end of the
    // file, and only its log says so ("data : 40000 (should be 12000)", "Ogg : File
    // ended unexpectedly ...").
    char log[16384] = {};
    // One byte is held back from the zeroed buffer, so the text stays terminated even when the log
    // fills it.
    sf_command (handle, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);

    // The log quotes bytes of the file (chunk names, say): only plain ASCII is kept.
    for (auto& c : log)
        if (c != 0 && c != '\n' && (c < 0x20 || c > 0x7e))
            c = '?';

    for (const auto& line : juce::StringArray::fromLines (juce::String (log)))
    {
        if (line.contains ("(should be "))
        {
            // Some writers count the RIFF header's own 8 bytes in its size: the file is whole.
            const auto claimedSize = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            const auto realSize = line.fromFirstOccurrenceOf ("(should be ", false, false).getLargeIntValue();

            // With "RIFF : 44108 (should be 44100)" the difference is exactly 8, so the line is
            // skipped and the rest of the log is still searched.
            if (line.trim().startsWith ("RIFF") && claimedSize == realSize + 8)
                continue;

            return name + " has sizes in its header that do not match the file (" + line.trim().toStdString() + "; truncated?)" + rendered;
        }

        if (line.contains ("ended unexpectedly"))
            return name + " ends before its last part (" + line.trim().trimCharactersAtEnd (".").toStdString() + "; truncated?)" + rendered;
    }

    return {};
}

void AudioInput::checkSomethingWasRead() const
{
    // A header that claims 0 frames is a valid empty file and passes; an unknown length (-1) with
    // nothing read does not.
    if (framesRead == 0 && getClaimedFrames() != 0)
        throw Failure { exitBadInput, "no audio could be read from " + name + " (truncated or damaged?)" };
}
