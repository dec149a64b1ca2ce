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

    return metadata;
}

void Metadata::writeTo (SNDFILE* file) const
{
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
