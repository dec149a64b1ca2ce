// libFuzzer target over the renderer's input path: the bytes are opened as an audio
// file through libsndfile's virtual I/O, checked as the renderer checks a file, and
// read through their first blocks, with the metadata the renderer would copy.

#include "AudioInput.h"
#include "Failure.h"
#include "Metadata.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
struct MemoryFile
{
    const std::uint8_t* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t memoryLength (void* user) { return static_cast<MemoryFile*> (user)->size; }

sf_count_t memorySeek (sf_count_t offset, int whence, void* user)
{
    auto& file = *static_cast<MemoryFile*> (user);
    const auto base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? file.position : file.size);

    // Offsets from a header can be anything. As with a real file, a seek past the end
    // succeeds (and reads nothing there); one before the start, or one that overflows, fails.
    if ((offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) || base + offset < 0)
        return -1;

    file.position = base + offset;
    return file.position;
}

sf_count_t memoryRead (void* destination, sf_count_t count, void* user)
{
    auto& file = *static_cast<MemoryFile*> (user);
    const auto available = std::clamp<sf_count_t> (file.size - file.position, 0, std::max<sf_count_t> (count, 0));

    if (available > 0)
    {
        std::memcpy (destination, file.data + file.position, (size_t) available);
        file.position += available;
    }

    return available;
}

sf_count_t memoryWrite (const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell (void* user) { return static_cast<MemoryFile*> (user)->position; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    MemoryFile file { data, (sf_count_t) size, 0 };
    SF_INFO info {};
    auto* handle = sf_open_virtual (&io, SFM_READ, &info, &file);

    if (handle == nullptr)
        return 0;

    try
    {
        AudioInput input (handle, info, "fuzzed input");
        Metadata::readFrom (input.getHandle());

        constexpr int blockSize = 1024;
        float left[blockSize], right[blockSize];

        for (int block = 0; block < 64 && input.read (left, right, blockSize) == blockSize; ++block)
        {
        }

        input.describeShortfall();
        input.checkSomethingWasRead();
    }
    catch (const Failure&)
    {
        // A refused file is an outcome, not a finding.
    }

    return 0;
}
