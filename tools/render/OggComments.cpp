/*
 * Reads and replaces the comments of Ogg Vorbis and Ogg Opus files through TagLib. An open file is
 * boiled down to a Snapshot of its validity, length and entries; reading returns the entries of
 * one. Replacing notes what the file should hold, saves and closes it, then opens it again and
 * compares the two snapshots, so a damaged rewrite becomes a Failure.
 */
#include "OggComments.h"

#include "Failure.h"

#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

namespace OggComments
{
namespace
{
std::unique_ptr<TagLib::Ogg::File> open (const std::filesystem::path& file, bool opus)
{
    // Audio properties are requested because a Snapshot needs the length; without them it would
    // count as invalid.
    if (opus)
        return std::make_unique<TagLib::Ogg::Opus::File> (file.c_str(), true, TagLib::AudioProperties::Fast);

    return std::make_unique<TagLib::Ogg::Vorbis::File> (file.c_str(), true, TagLib::AudioProperties::Fast);
}

TagLib::Ogg::XiphComment* commentsOf (TagLib::Ogg::File& file)
{
    // Null when the file has no tag of this type. The pointer belongs to `file` and dies with it.
    return dynamic_cast<TagLib::Ogg::XiphComment*> (file.tag());
}

// The length comes from the granule position of the last page, so a rewrite that lost
// the end of the file shows here.
struct Snapshot
{
    bool valid = false;
    int lengthInMilliseconds = 0;
    std::vector<std::string> entries;

    bool operator== (const Snapshot& other) const
    {
        return valid == other.valid && lengthInMilliseconds == other.lengthInMilliseconds && entries == other.entries;
    }
};

Snapshot snapshotOf (TagLib::Ogg::File& file)
{
    Snapshot snapshot;
    auto* comments = commentsOf (file);
    snapshot.valid = file.isValid() && comments != nullptr && file.audioProperties() != nullptr;

    if (! snapshot.valid)
        return snapshot;

    snapshot.lengthInMilliseconds = file.audioProperties()->lengthInMilliseconds();

    // The map groups values by name, so entries come out sorted by name and not in file order; two
    // ARTIST values become two entries.
    for (const auto& [name, values] : comments->fieldListMap())
        for (const auto& value : values)
            snapshot.entries.push_back (name.to8Bit (true) + "=" + value.to8Bit (true));

    return snapshot;
}
} // namespace

std::vector<std::string> read (const std::filesystem::path& file, bool opus)
{
    const auto opened = open (file, opus);
    // An unreadable file gives an invalid snapshot, whose entries are empty.
    return snapshotOf (*opened).entries;
}

void replace (const std::filesystem::path& file, bool opus, const std::vector<std::string>& entries, const std::string& displayName)
{
    const auto fail = [&] (const char* why) { throw Failure { exitRenderFailed, "writing the tags of " + displayName + " failed: " + why }; };

    Snapshot expected;

    {
        const auto opened = open (file, opus);
        auto* comments = commentsOf (*opened);

        if (! opened->isValid() || comments == nullptr || opened->audioProperties() == nullptr)
            fail ("TagLib cannot read the file");

        expected.valid = true;
        // Taken before the save, as the length the rewrite must preserve.
        expected.lengthInMilliseconds = opened->audioProperties()->lengthInMilliseconds();
        comments->removeAllFields();

        for (const auto& entry : entries)
        {
            const auto equals = entry.find ('=');

            // An entry without a name, such as "=x" or "abc", is skipped and does not fail the
            // render.
            if (equals == std::string::npos || equals == 0)
                continue;

            // Split at the first '=', so "COMMENT=a=b" keeps "a=b" as its value. The final false
            // adds to a field and does not replace it, so a second ARTIST joins the first.
            comments->addField (TagLib::String (entry.substr (0, equals), TagLib::String::UTF8),
                                TagLib::String (entry.substr (equals + 1), TagLib::String::UTF8), false);
        }

        // The file is the renderer's own hidden temporary one, so it is rewritten in place.
        if (! opened->save())
            fail ("TagLib could not save them");

        // Taken from TagLib's own view and not from `entries`: it capitalises names, so "title=X"
        // reads back as "TITLE=X", and the skipped entries are absent.
        expected.entries = snapshotOf (*opened).entries;
    } // closed here, so what was buffered is on the file before it is read back

    const auto written = open (file, opus);

    if (! (snapshotOf (*written) == expected))
        fail ("the file did not read back whole (is the disk full?)");
}
} // namespace OggComments
