#include "AudioInput.h"

#include "Failure.h"
#include "OpenSoundFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

AudioInput::AudioInput (const juce::File& file)
    : name (file.getFullPathName())
{
    if (file.isDirectory())
        throw Failure { exitBadInput, "cannot read " + name + ": it is a folder" };

    if (! file.existsAsFile())
        throw Failure { exitBadInput, "cannot read " + name + ": no such file" };

    if (::access (name.toRawUTF8(), R_OK) != 0)
        throw Failure { exitBadInput, "cannot read " + name + ": " + juce::String (std::strerror (errno)) };

    juce::String reason;
    handle = openSoundFile (file, SFM_READ, info, reason);

    if (handle == nullptr)
        throw Failure { exitBadInput, name + " is not an audio file that velmoraeq-render can read (" + reason + "; see --help for the formats)" };

    check();
}

AudioInput::AudioInput (SNDFILE* openedHandle, const SF_INFO& openedInfo, const juce::String& displayName)
    : handle (openedHandle), info (openedInfo), name (displayName)
{
    check();
}

AudioInput::~AudioInput()
{
    if (handle != nullptr)
        sf_close (handle);
}

void AudioInput::check()
{
    const auto fail = [this] (const juce::String& message)
    {
        sf_close (handle);
        handle = nullptr;
        throw Failure { exitBadInput, message };
    };

    if (info.channels != 1 && info.channels != 2)
        fail (name + " has " + juce::String (info.channels) + " channels; velmoraeq-render takes mono or stereo files (take a stereo pair first, e.g. sox in.wav pair.wav remix 1 2)");

    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        fail (name + " claims a sample rate of " + juce::String (info.samplerate) + " Hz; velmoraeq-render takes "
              + juce::String ((int) lowestSampleRate) + " to " + juce::String ((int) highestSampleRate) + " Hz");

    interleaved.resize ((size_t) info.channels * 1024);
}

juce::int64 AudioInput::getClaimedFrames() const noexcept
{
    return info.frames >= 0 && info.frames < SF_COUNT_MAX ? (juce::int64) info.frames : -1;
}

int AudioInput::read (float* left, float* right, int numFrames)
{
    const auto channels = (size_t) info.channels;

    if ((size_t) numFrames * channels > interleaved.size())
        interleaved.resize ((size_t) numFrames * channels);

    const auto got = (int) sf_readf_float (handle, interleaved.data(), numFrames);

    if (got < numFrames && sf_error (handle) != SF_ERR_NO_ERROR)
        throw Failure { exitRenderFailed, "reading " + name + " failed after " + juce::String (framesRead + juce::jmax (0, got))
                                              + " frames: " + juce::String (sf_strerror (handle)) };

    // A mono signal is left = right: all mid, no side.
    for (int i = 0; i < got; ++i)
    {
        left[i] = interleaved[(size_t) i * channels];
        right[i] = interleaved[(size_t) i * channels + channels - 1];
    }

    framesRead += juce::jmax (0, got);
    return juce::jmax (0, got);
}

juce::String AudioInput::describeShortfall() const
{
    const auto claimed = getClaimedFrames();
    const auto rendered = "; rendered the " + juce::String (framesRead) + " frames that are there";

    if (claimed >= 0 && framesRead < claimed)
        return name + " holds fewer frames than the " + juce::String (claimed) + " its header claims (truncated?)" + rendered;

    // For most formats the library quietly trims a size that runs past the end of the
    // file, and only its log says so ("data : 40000 (should be 12000)", "Ogg : File
    // ended unexpectedly ...").
    char log[16384] = {};
    sf_command (handle, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);

    // The log quotes bytes of the file (chunk names, say): only plain ASCII is kept.
    for (auto& c : log)
        if (c != 0 && c != '\n' && (c < 0x20 || c > 0x7e))
            c = '?';

    for (const auto& line : juce::StringArray::fromLines (juce::String (log)))
    {
        if (line.contains ("(should be "))
            return name + " has sizes in its header that do not match the file (" + line.trim() + "; truncated?)" + rendered;

        if (line.contains ("ended unexpectedly"))
            return name + " ends before its last part (" + line.trim().trimCharactersAtEnd (".") + "; truncated?)" + rendered;
    }

    return {};
}

void AudioInput::checkSomethingWasRead() const
{
    if (framesRead == 0 && getClaimedFrames() != 0)
        throw Failure { exitBadInput, "no audio could be read from " + name + " (truncated or damaged?)" };
}
