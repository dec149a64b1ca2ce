#include "RenderStages.h"

#include "AudioInput.h"
#include "AudioOutput.h"
#include "BlockQueue.h"
#include "PluginProcessor.h"

#include <exception>
#include <thread>
#include <vector>

namespace
{
// Enough blocks in flight for each stage to run ahead of the next a little.
constexpr int blocksInFlight = 8;

// Each stage, once it has run dry, waits for a few blocks at a time. Three stages that
// each wait for three can never all wait at once (3 × 2 blocks < 8): no deadlock.
constexpr size_t blocksToWakeFor = 3;
static_assert (3 * (blocksToWakeFor - 1) < (size_t) blocksInFlight);

struct Block
{
    juce::AudioBuffer<float> samples;
    int frames = 0;
};
} // namespace

void renderInStages (VelmoraEqAudioProcessor& processor, AudioInput& input, AudioOutput& output, int blockSize,
                     const std::function<void (long long)>& framesDone)
{
    std::vector<Block> blocks ((size_t) blocksInFlight);
    BlockQueue free (blocksToWakeFor), read (blocksToWakeFor), filtered (blocksToWakeFor);

    for (int i = 0; i < blocksInFlight; ++i)
    {
        blocks[(size_t) i].samples.setSize (2, blockSize);
        free.push (i);
    }

    std::exception_ptr readError, writeError;

    // Until the library hands back fewer frames than asked: the header's count is only a claim.
    std::thread reader ([&]
    {
        try
        {
            while (const auto index = free.pop())
            {
                auto& block = blocks[(size_t) *index];
                block.frames = input.read (block.samples.getWritePointer (0), block.samples.getWritePointer (1), blockSize);
                read.push (*index);

                if (block.frames < blockSize)
                    break;
            }
        }
        catch (...)
        {
            readError = std::current_exception();
        }

        read.close();
    });

    std::thread writer ([&]
    {
        try
        {
            while (const auto index = filtered.pop())
            {
                const auto& block = blocks[(size_t) *index];

                if (block.frames > 0)
                    output.write (block.samples.getReadPointer (0), block.samples.getReadPointer (1), block.frames);

                free.push (*index);
            }
        }
        catch (...)
        {
            writeError = std::current_exception();
        }

        // A writer that stopped stops the reader, which stops the filter.
        free.close();
    });

    juce::MidiBuffer midi;
    long long frames = 0;

    while (const auto index = read.pop())
    {
        auto& block = blocks[(size_t) *index];

        if (block.frames > 0)
        {
            // A view of the frames read: resizing the buffer itself would move its second channel.
            juce::AudioBuffer<float> view (block.samples.getArrayOfWritePointers(), 2, block.frames);
            processor.processBlock (view, midi);
            frames += block.frames;
            framesDone (frames);
        }

        filtered.push (*index);
    }

    filtered.close();
    reader.join();
    writer.join();

    if (writeError != nullptr)
        std::rethrow_exception (writeError);

    if (readError != nullptr)
        std::rethrow_exception (readError);
}
