#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The informative metadata libsndfile carries from file to file: the text fields
// (title, artist, date, comment...), the broadcast-wave chunk, cue points and the
// instrument chunk (loops), and two RIFF chunks it has no interface for, copied as
// they are: the cue labels and notes (LIST adtl) and iXML. Each is written only
// where the output format has it.
struct Metadata
{
    struct Chunk
    {
        std::string id; // four characters
        std::vector<char> data;
    };

    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and text
    std::vector<char> broadcastInfo;                  // an SF_BROADCAST_INFO_VAR block, or empty
    std::vector<char> cues;                           // an SF_CUES_VAR block, or empty
    std::optional<SF_INSTRUMENT> instrument;
    std::vector<Chunk> riffChunks;                    // LIST adtl and iXML

    static Metadata readFrom (SNDFILE* file);

    // Before the first sample is written, to a file of libsndfile's major format
    // `major`; what the format cannot hold is left out.
    void writeTo (SNDFILE* file, int major) const;
};
