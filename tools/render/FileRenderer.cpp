#include "FileRenderer.h"

#include "AudioFormats.h"
#include "AudioInput.h"
#include "AudioOutput.h"
#include "Failure.h"
#include "Metadata.h"
#include "PluginProcessor.h"
#include "TemporaryOutput.h"

#include <sys/stat.h>

namespace
{
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};

    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

juce::String writableExtensions()
{
    juce::StringArray all;

    for (const auto& container : writableContainers())
        for (const auto& extension : container.extensions)
            all.add ("." + extension);

    return all.joinIntoString (" ");
}

const Container& containerForOutput (const juce::File& output)
{
    if (const auto* container = findContainerForFile (output))
        return *container;

    throw Failure { exitUsage, "OUTPUT " + output.getFullPathName() + " has no extension of a format velmoraeq-render writes; use one of "
                                   + writableExtensions() };
}

void checkOutputPlace (const juce::File& input, const juce::File& output)
{
    const auto outputName = output.getFullPathName();

    if (output.isDirectory())
        throw Failure { exitBadOutput, "cannot write " + outputName + ": it is a folder" };

    if (isSameFile (input, output))
        throw Failure { exitBadOutput, "OUTPUT " + outputName + " is the input file itself; choose another name" };

    if (! output.getParentDirectory().isDirectory())
        throw Failure { exitBadOutput, "cannot write " + outputName + ": folder " + output.getParentDirectory().getFullPathName() + " does not exist" };
}
} // namespace

juce::StringArray renderFile (VelmoraEqAudioProcessor& processor, const RenderRequest& request,
                              const std::function<void (double, double)>& progress)
{
    // Input first: nothing is written unless it can be rendered.
    AudioInput input (request.input);
    const auto& container = containerForOutput (request.output);
    const auto sampleFormat = chooseSampleFormat (container, input.getSampleFormat(), request.sampleFormat, request.output.getFullPathName());
    checkOutputPlace (request.input, request.output);

    constexpr int blockSize = 1024;
    const auto sampleRate = input.getSampleRate();
    const auto claimedFrames = input.getClaimedFrames();

    // A mono input has no side, so the processor's two outputs are equal and the
    // output is mono too: the left channel stands for both.
    TemporaryOutput temporary (request.output);
    AudioOutput output (temporary.getFile(), request.output.getFullPathName(), container, input.getNumChannels(), sampleFormat, sampleRate,
                        claimedFrames, request.dither, Metadata::readFrom (input.getHandle()));

    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Until the library hands back fewer frames than asked: the header's count is only a claim.
    for (;;)
    {
        const auto numFrames = input.read (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);

        if (numFrames == 0)
            break;

        // A view of the frames read: resizing the buffer itself would move its second channel.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numFrames);
        processor.processBlock (block, midi);
        output.write (block.getReadPointer (0), block.getReadPointer (1), numFrames);

        if (claimedFrames > 0)
            progress (juce::jmin (1.0, (double) input.getFramesRead() / (double) claimedFrames), (double) claimedFrames / sampleRate);

        if (numFrames < blockSize)
            break;
    }

    processor.releaseResources();
    input.checkSomethingWasRead();
    output.finish();
    temporary.commit();

    juce::StringArray warnings;

    if (const auto shortfall = input.describeShortfall(); shortfall.isNotEmpty())
        warnings.add (shortfall);

    if (const auto clipped = output.getClippedSamples(); clipped > 0)
        warnings.add (juce::String (clipped) + " samples went past full scale and were clipped; "
                      + (output.isLossy() ? "a float format (--float with .wav, say) keeps them" : "--float keeps them"));

    return warnings;
}
