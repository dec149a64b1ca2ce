#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The Vorbis comments of Ogg Vorbis and Ogg Opus files, all of them: libsndfile
// writes only the few it names (title, artist...). Through TagLib, which rewrites
// the comment packet and the pages after it.
namespace OggComments
{
// The comments of an Ogg Vorbis (or, with `opus`, Ogg Opus) file as "NAME=value"
// entries, names in capitals; empty when the file has none or cannot be read.
std::vector<std::string> read (const std::filesystem::path& file, bool opus);

// Makes `entries` the comments of a file already written (its vendor string kept).
// Throws a Failure (exit 1) when the file cannot be rewritten, or does not read back
// whole afterwards: TagLib does not report failed writes itself.
void replace (const std::filesystem::path& file, bool opus, const std::vector<std::string>& entries, const std::string& displayName);
} // namespace OggComments
