/*
 * Reads and replaces the Vorbis comments of a FLAC file through libFLAC's metadata interface.
 * Reading treats a failed lookup as a file without comments, so it never stops a render. Replacing
 * loads the metadata blocks into a chain, edits the comment block in memory and writes the chain
 * back, and a failure on that path throws.
 */
#include "FlacComments.h"

#include "Failure.h"

#include <FLAC/metadata.h>

#include <memory>

namespace FlacComments
{
namespace
{
using Chain = std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)>;
using Iterator = std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)>;
} // namespace

std::vector<std::string> read (const std::filesystem::path& file)
{
    std::vector<std::string> entries;
    FLAC__StreamMetadata* tags = nullptr;

    if (! FLAC__metadata_get_tags (file.c_str(), &tags))
        return entries;

    const auto& comments = tags->data.vorbis_comment;

    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
    {
        // Built from the stored length, so the bytes are taken as they are, even a NUL among them.
        entries.emplace_back (reinterpret_cast<const char*> (comments.comments[i].entry), comments.comments[i].length);
    }

    // The lookup hands its block to the caller, who must free it; the entries are copies by then.
    FLAC__metadata_object_delete (tags);
    return entries;
}

void replace (const std::filesystem::path& file, const std::vector<std::string>& entries, const std::string& displayName)
{
    const auto fail = [&] (const char* why) { throw Failure { exitRenderFailed, "writing the tags of " + displayName + " failed: " + why }; };

    Chain chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);
    // The iterator points into the chain, so it is declared second and destroyed first.
    Iterator iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);

    if (chain == nullptr || iterator == nullptr)
        fail ("out of memory");

    if (! FLAC__metadata_chain_read (chain.get(), file.c_str()))
        fail (FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status (chain.get())]);

    FLAC__metadata_iterator_init (iterator.get(), chain.get());
    FLAC__StreamMetadata* block = nullptr;

    do
    {
        // A new iterator already stands on the first block, hence the check before the move. The
        // block found stays the chain's property and must not be freed here.
        if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            block = FLAC__metadata_iterator_get_block (iterator.get());
    }
    while (block == nullptr && FLAC__metadata_iterator_next (iterator.get()));

    if (block == nullptr)
    {
        block = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);

        // The search ended on the last block, so the new one goes to the end of the metadata. Once
        // inserted it belongs to the chain.
        if (block == nullptr || ! FLAC__metadata_iterator_insert_block_after (iterator.get(), block))
            fail ("out of memory");
    }

    // Drops the old comments but leaves the vendor string in the block.
    if (! FLAC__metadata_object_vorbiscomment_resize_comments (block, 0))
        fail ("out of memory");

    for (const auto& entry : entries)
    {
        FLAC__StreamMetadata_VorbisComment_Entry comment;
        comment.length = (FLAC__uint32) entry.size();
        comment.entry = reinterpret_cast<FLAC__byte*> (const_cast<char*> (entry.data()));

        // The last argument makes the library copy the bytes, so `entries` keeps its own and
        // nothing is written through the const_cast.
        if (! FLAC__metadata_object_vorbiscomment_append_comment (block, comment, true))
            fail ("out of memory");
    }

    // The file is the renderer's own hidden temporary one, so it is rewritten in place.
    FLAC__metadata_chain_sort_padding (chain.get());

    if (! FLAC__metadata_chain_write (chain.get(), true, false))
        fail (FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status (chain.get())]);
}
} // namespace FlacComments
