/*
 * Renders one input to one output, either through the equaliser in blocks or by copying the
 * samples when nothing would change. renderFile opens the input, picks the output's format and
 * resolves its place, and only then creates the temporary file that takes first the audio and then
 * the comments. The commit comes last, so a Failure thrown before it leaves the real output alone.
 * Losses that do not stop a render, such as clipping, come back as warnings.
 */
#include "FileRenderer.h"

#include "AudioFormats.h"
#include "AudioInput.h"
#include "AudioOutput.h"
#include "Failure.h"
#include "FilePaths.h"
#include "FlacComments.h"
#include "Metadata.h"
#include "OggComments.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RenderStages.h"
#include "TemporaryOutput.h"

#include <algorithm>
#include <cctype>

namespace
{
// In frames. The processor must not be handed more frames than prepareToPlay announced, so the
// preparation and the read loops share this one value.
constexpr int blockSize = 4096;

using Progress = std::function<void (double, double)>;

// Built from writableContainers(), so the error text follows that table without a change here.
std::string writableExtensions()
{
    juce::StringArray all;

    for (const auto& container : writableContainers())
        for (const auto& extension : container.extensions)
            all.add ("." + extension);

    return all.joinIntoString (" ").toStdString();
}

const Container& containerForOutput (const std::string& output)
{
    const auto extension = std::filesystem::path (output).extension().string();

    // The extension comes with its dot, which substr (1) drops: ".wav" becomes "wav". An empty one
    // is passed as it is, since substr (1) would throw on it.
    if (const auto* container = findContainerForExtension (extension.empty() ? extension : extension.substr (1)))
        return *container;

    throw Failure { exitUsage, "OUTPUT " + output + " has no extension of a format velmoraeq-render writes; use one of " + writableExtensions() };
}

// The file that will really be replaced, after every check that OUTPUT may be written.
std::filesystem::path checkOutputPlace (const std::filesystem::path& input, const std::string& output)
{
    const auto outputPath = FilePaths::fromArgument (output);

    // Asked before the links are resolved; isFolder follows them itself, so a link to a folder is
    // refused too.
    if (FilePaths::isFolder (outputPath))
        throw Failure { exitBadOutput, "cannot write " + output + ": it is a folder" };

    const auto target = FilePaths::resolveOutput (outputPath);

    // Compared by device and inode, so a hard link or another spelling of the input's name is
    // caught. An output that does not exist yet cannot be looked up and counts as different.
    if (FilePaths::isSameFile (input, target))
        throw Failure { exitBadOutput, "OUTPUT " + output + " is the input file itself; choose another name" };

    return target;
}

// The formats whose tags are Vorbis comments, which libsndfile copies only in part.
enum class CommentFormat { none, flac, oggVorbis, oggOpus };

CommentFormat commentFormatOf (int major, int codec)
{
    // FLAC is told by its major format alone, but Ogg holds several codecs, so there the codec
    // decides.
    if (major == SF_FORMAT_FLAC)
        return CommentFormat::flac;

    if (major == SF_FORMAT_OGG && codec == SF_FORMAT_VORBIS)
        return CommentFormat::oggVorbis;

    if (major == SF_FORMAT_OGG && codec == SF_FORMAT_OPUS)
        return CommentFormat::oggOpus;

    return CommentFormat::none;
}

std::vector<std::string> readComments (const std::filesystem::path& file, CommentFormat format)
{
    // Callers rule out CommentFormat::none first: here it would fall through to the Ogg Vorbis
    // reader.
    if (format == CommentFormat::flac)
        return FlacComments::read (file);

    return OggComments::read (file, format == CommentFormat::oggOpus);
}

void writeComments (const std::filesystem::path& file, CommentFormat format, const std::vector<std::string>& entries, const std::string& displayName)
{
    if (format == CommentFormat::flac)
        FlacComments::replace (file, entries, displayName);
    else
        OggComments::replace (file, format == CommentFormat::oggOpus, entries, displayName);
}

// ReplayGain and Opus's R128 gains measured the sound before the equaliser.
std::vector<std::string> withoutLoudnessGains (std::vector<std::string> entries)
{
    const auto isLoudnessGain = [] (const std::string& entry)
    {
        // Field names are case-insensitive, so "replaygain_track_gain=-3 dB" must match as well.
        // An entry without '=' is taken whole as a name, because find then returns npos.
        auto name = entry.substr (0, entry.find ('='));
        std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
        return name.rfind ("REPLAYGAIN_", 0) == 0 || name.rfind ("R128_", 0) == 0;
    };

    entries.erase (std::remove_if (entries.begin(), entries.end(), isLoudnessGain), entries.end());
    return entries;
}

bool everyBandIsFlat (VelmoraEqAudioProcessor& processor)
{
    for (const auto& band : ParameterIds::bandParameterIds)
        if (processor.valueTreeState.getRawParameterValue (band.gain)->load() != 0.0f)
            return false;

    return true;
}

// Whether every sample of `input` has the same value in `output`.
bool holdsExactly (SampleFormat output, SampleFormat input)
{
    if (output == input || output == SampleFormat::float64)
        return true;

    // A float32 has 24 significant bits, so integers up to that width fit exactly, while a 32-bit
    // one could lose its lowest bits.
    if (output == SampleFormat::float32)
        return isInteger (input) && bitsOf (input) <= 24;

    // Widening only: 16 bits into 24 passes, 24 into 16 does not. A float input never passes here,
    // whatever the integer's width.
    return isInteger (output) && isInteger (input) && bitsOf (output) > bitsOf (input);
}

void reportProgress (const AudioInput& input, long long frames, const Progress& progress)
{
    const auto claimed = input.getClaimedFrames();

    // The header may claim too few frames, so the fraction is capped: 120 frames read of 100
    // claimed reports 1.0. With no claimed length nothing is reported, which also avoids a
    // division by zero.
    if (claimed > 0)
        progress (juce::jmin (1.0, (double) frames / (double) claimed), (double) claimed / input.getSampleRate());
}

void renderThroughProcessor (VelmoraEqAudioProcessor& processor, AudioInput& input, AudioOutput& output, bool overlapStages,
                             const Progress& progress)
{
    const auto sampleRate = input.getSampleRate();
    // The layout is set before prepareToPlay, so the processor prepares for the two channels it
    // will be given.
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto report = [&] (long long frames) { reportProgress (input, frames, progress); };

    if (overlapStages)
    {
        // Takes the place of the loop below, with the same block size and the same progress
        // report.
        renderInStages (processor, input, output, blockSize, report);
        processor.releaseResources();
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long long frames = 0;

    // Until the library hands back fewer frames than asked: the header's count is only a claim.
    for (;;)
    {
        const auto numFrames = input.read (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);

        if (numFrames == 0)
            break;

        // A view of the frames read: resizing the buffer itself would move its second channel.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numFrames);
        // The block shares the buffer's memory, so the processor works in place and the write that
        // follows picks up the filtered samples.
        processor.processBlock (block, midi);
        output.write (block.getReadPointer (0), block.getReadPointer (1), numFrames);
        report (frames += numFrames);

        // 10000 frames arrive as 4096, 4096 and 1808, and the short third block ends the loop.
        // With exactly 8192 frames, a third read returns 0 and the check above ends it.
        if (numFrames < blockSize)
            break;
    }

    processor.releaseResources();
}

// The copy that bypasses the processor. `Sample` is the type the samples pass through in memory,
// so the caller must pick one that holds the output's format without rounding.
template <typename Sample>
void copyUnchanged (AudioInput& input, AudioOutput& output, const Progress& progress)
{
    // Sized in samples while the calls below count frames: a stereo input needs 8192 values for
    // 4096 frames.
    std::vector<Sample> frames ((size_t) blockSize * (size_t) input.getNumChannels());

    for (;;)
    {
        const auto numFrames = input.readUnchanged (frames.data(), blockSize);

        if (numFrames == 0)
            break;

        output.writeUnchanged (frames.data(), numFrames);
        reportProgress (input, input.getFramesRead(), progress);

        if (numFrames < blockSize)
            break;
    }
}
} // namespace

std::vector<std::string> renderFile (VelmoraEqAudioProcessor& processor, const RenderRequest& request, const Progress& progress)
{
    // Input first: nothing is written unless it can be rendered.
    const auto inputPath = FilePaths::fromArgument (request.input);
    AudioInput input (inputPath, request.input);
    const auto& container = containerForOutput (request.output);
    const auto inputFormat = input.getSampleFormat();
    const auto sampleFormat = chooseSampleFormat (container, inputFormat, request.sampleFormat, request.output);
    checkSampleRate (container, (int) input.getSampleRate(), request.output);
    const auto target = checkOutputPlace (inputPath, request.output);

    // A render that changes nothing copies the samples: no dither, no rounding.
    const auto unchanged = everyBandIsFlat (processor) && ! input.isLossy() && sampleFormat.has_value()
                        && holdsExactly (*sampleFormat, inputFormat);

    const auto inputComments = commentFormatOf (input.getFormat() & SF_FORMAT_TYPEMASK, input.getFormat() & SF_FORMAT_SUBMASK);
    const auto outputComments = commentFormatOf (container.major, container.codec);

    // A mono input has no side, so the processor's two outputs are equal and the
    // output is mono too: the left channel stands for both.
    TemporaryOutput temporary (target, request.output);
    // Declared after `temporary` and so destroyed before it: when something below throws, the
    // writer is gone before the owner of its file is.
    AudioOutput output (temporary.getDescriptor(), temporary.getPath(), request.output, container, input.getNumChannels(), sampleFormat,
                        input.getSampleRate(), input.getClaimedFrames(), request.dither, Metadata::readFrom (input.getHandle()));

    if (! unchanged)
        renderThroughProcessor (processor, input, output, request.overlapStages, progress);
    else if (isInteger (*sampleFormat))
        copyUnchanged<int> (input, output, progress);
    else if (*sampleFormat == SampleFormat::float32)
        // Floats for a float file: the library copies them with no conversion either way.
        copyUnchanged<float> (input, output, progress);
    else
        copyUnchanged<double> (input, output, progress);

    // A throw here or in the steps up to the commit still leaves OUTPUT as it was.
    input.checkSomethingWasRead();
    output.finish();

    // Only after finish(), because the comments are rewritten by reopening the temporary file by
    // its path. Both sides need Vorbis comments, though not the same kind: FLAC to Opus goes
    // through here, WAV to FLAC does not. An empty list is written too, and clears the comments
    // already in the file.
    if (inputComments != CommentFormat::none && outputComments != CommentFormat::none)
        writeComments (temporary.getPath(), outputComments, withoutLoudnessGains (readComments (inputPath, inputComments)), request.output);

    // The new file has to be complete by now, tags included; what follows only words the warnings.
    temporary.commit();

    std::vector<std::string> warnings;
    const auto samples = [] (juce::int64 count) { return std::to_string (count) + (count == 1 ? " sample" : " samples"); };
    const auto were = [] (juce::int64 count) { return std::string (count == 1 ? "was" : "were"); };

    if (const auto shortfall = input.describeShortfall(); ! shortfall.empty())
        warnings.push_back (shortfall);

    if (const auto nonFinite = input.getNonFiniteSamples(); nonFinite > 0)
        warnings.push_back (samples (nonFinite) + " of the input " + were (nonFinite) + " not a number (NaN or infinite) and rendered as 0");

    if (const auto overflowed = output.getOverflowedSamples(); overflowed > 0)
        warnings.push_back (samples (overflowed) + " went past the float range and " + were (overflowed) + " written as 0");

    if (const auto loud = output.getSamplesPastFullScale(); loud > 0)
        warnings.push_back (output.isLossy()
                                ? samples (loud) + " went past full scale; " + container.name.toStdString()
                                      + " keeps them, and a player will clip them; lower the gain, or keep them in a float format (--float with .wav, say)"
                                : samples (loud) + " went past full scale and " + were (loud) + " clipped; --float keeps them");

    return warnings;
}
