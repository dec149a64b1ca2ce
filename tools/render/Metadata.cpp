#include "Metadata.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The longest coding history kept: the chunk field libsndfile reads at most.
constexpr size_t maximumCodingHistory = 16 * 1024;

typedef SF_BROADCAST_INFO_VAR (maximumCodingHistory) LongBroadcastInfo;

std::uint32_t readLittleEndian (const char* bytes)
{
    std::uint32_t value = 0;

    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (std::uint8_t) bytes[i];

    return value;
}

// libsndfile declares a custom chunk's length rounded up to four bytes and so writes a
// broken file for any other: the text is padded with what its readers skip. iXML
// takes white space after its XML; a LIST's last subchunk (a label or note, whose
// text ends in NUL) takes more NULs. False when the LIST cannot be walked.
bool padToWholeWords (Metadata::Chunk& chunk)
{
    const auto padding = (4 - chunk.data.size() % 4) % 4;

    if (padding == 0)
        return true;

    if (chunk.id == "iXML")
    {
        chunk.data.insert (chunk.data.end(), padding, ' ');
        return true;
    }

    // Subchunks after "adtl", each padded to an even length; a LIST chunk is even, so the padding is 2.
    size_t position = 4, last = 0;

    while (position + 8 <= chunk.data.size())
    {
        last = position;
        const auto size = readLittleEndian (chunk.data.data() + position + 4);
        position += 8 + size + (size & 1);
    }

    if (last == 0 || position != chunk.data.size() || padding != 2)
        return false;

    const auto size = readLittleEndian (chunk.data.data() + last + 4) + (std::uint32_t) padding;

    for (int i = 0; i < 4; ++i)
        chunk.data[last + 4 + (size_t) i] = (char) ((size >> (8 * i)) & 0xff);

    chunk.data.insert (chunk.data.end(), padding, '\0');
    return true;
}

// The library parses a file's chunks as it opens it; their sizes are bounded by the file.
std::vector<Metadata::Chunk> readRiffChunks (SNDFILE* file)
{
    std::vector<Metadata::Chunk> chunks;

    for (const std::string id : { "LIST", "iXML" })
    {
        SF_CHUNK_INFO wanted {};
        std::memcpy (wanted.id, id.data(), 4);
        wanted.id_size = 4;

        for (auto* iterator = sf_get_chunk_iterator (file, &wanted); iterator != nullptr; iterator = sf_next_chunk_iterator (iterator))
        {
            SF_CHUNK_INFO info {};

            if (sf_get_chunk_size (iterator, &info) != SF_ERR_NO_ERROR || info.datalen == 0)
                continue;

            std::vector<char> data (info.datalen);
            info.data = data.data();

            if (sf_get_chunk_data (iterator, &info) != SF_ERR_NO_ERROR)
                continue;

            // LIST INFO comes from the text fields, which the library writes itself.
            if (id == "iXML" || (data.size() >= 4 && std::memcmp (data.data(), "adtl", 4) == 0))
                chunks.push_back ({ id, std::move (data) });
        }
    }

    return chunks;
}
} // namespace

Metadata Metadata::readFrom (SNDFILE* file)
{
    Metadata metadata;

    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const auto* text = sf_get_string (file, type))
            metadata.strings.emplace_back (type, text);

    metadata.broadcastInfo.resize (sizeof (LongBroadcastInfo));

    if (sf_command (file, SFC_GET_BROADCAST_INFO, metadata.broadcastInfo.data(), (int) metadata.broadcastInfo.size()) == SF_TRUE)
    {
        // Kept at the size it fills: the library refuses to set a block as large as its own limit.
        const auto* info = reinterpret_cast<const LongBroadcastInfo*> (metadata.broadcastInfo.data());
        const auto used = offsetof (LongBroadcastInfo, coding_history) + std::min<size_t> (info->coding_history_size, maximumCodingHistory - 1);
        metadata.broadcastInfo.resize (std::max (sizeof (SF_BROADCAST_INFO), used + 1));
    }
    else
    {
        metadata.broadcastInfo.clear();
    }

    std::uint32_t cueCount = 0;

    if (sf_command (file, SFC_GET_CUE_COUNT, &cueCount, sizeof (cueCount)) == SF_TRUE && cueCount > 0)
    {
        // The library has already parsed every point it counts, so the count is bounded by the file.
        metadata.cues.resize (sizeof (std::uint32_t) + cueCount * sizeof (SF_CUE_POINT));

        if (sf_command (file, SFC_GET_CUE, metadata.cues.data(), (int) metadata.cues.size()) != SF_TRUE)
            metadata.cues.clear();
    }

    SF_INSTRUMENT instrument {};

    if (sf_command (file, SFC_GET_INSTRUMENT, &instrument, sizeof (instrument)) == SF_TRUE)
        metadata.instrument = instrument;

    metadata.riffChunks = readRiffChunks (file);
    return metadata;
}

void Metadata::writeTo (SNDFILE* file, int major) const
{
    // Their cue IDs are the ones SFC_SET_CUE writes, so the labels still point at their cues.
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64)
    {
        for (auto chunk : riffChunks)
        {
            if (! padToWholeWords (chunk))
                continue;

            SF_CHUNK_INFO info {};
            std::memcpy (info.id, chunk.id.data(), 4);
            info.id_size = 4;
            info.datalen = (unsigned) chunk.data.size();
            info.data = chunk.data.data();
            sf_set_chunk (file, &info);
        }
    }

    for (const auto& [type, text] : strings)
        sf_set_string (file, type, text.c_str());

    if (! broadcastInfo.empty())
        sf_command (file, SFC_SET_BROADCAST_INFO, const_cast<char*> (broadcastInfo.data()), (int) broadcastInfo.size());

    if (! cues.empty())
        sf_command (file, SFC_SET_CUE, const_cast<char*> (cues.data()), (int) cues.size());

    if (instrument.has_value())
    {
        auto copy = *instrument;
        sf_command (file, SFC_SET_INSTRUMENT, &copy, sizeof (copy));
    }
}
