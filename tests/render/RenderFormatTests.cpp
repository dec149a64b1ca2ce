// What the renderer writes for each output format: the sample format it keeps or
// chooses, the lossy formats, and the metadata it carries over.

#include "RenderTestSupport.h"

#include "FlacComments.h"
#include "OggComments.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace
{
// One row of the conversion table. The extension of outputName picks the container and the options
// may set the sample format. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct ConversionCase
{
    const char* name;
    int inputFormat;
    const char* outputName;
    std::vector<std::string> options;
    int expectedFormat; // major | subtype of the output
};

// GoogleTest finds this through the argument's namespace and prints the name in failures; without
// it the struct would appear as raw bytes.
void PrintTo (const ConversionCase& c, std::ostream* os) { *os << c.name; }

// The tolerance for comparing with the processor's own float output: a rounding
// step plus the dither of integer outputs below 24 bits.
float toleranceFor (int format)
{
    // Only the subtype matters; the container is masked off.
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 2.0f / 128.0f;
        // Triangular dither reaches one step either way and rounding adds half a step, 1.5 in all,
        // so two steps cover it. The 8-bit formats follow the same sum with larger steps.
        case SF_FORMAT_PCM_16: return 2.0f / 32768.0f;
        // No dither at this width, so the error is half a step of rounding and one step is enough.
        case SF_FORMAT_PCM_24: return 1.0f / 8388608.0f;
        // A step here is finer than a float can show near full scale, where neighbouring floats
        // lie about 6e-8 apart. The tolerance covers that spacing. Float and double outputs fall
        // to the default and must match exactly.
        case SF_FORMAT_PCM_32: return 1.0e-7f;
        default:               return 0.0f;
    }
}

// Decided by the subtype, because a container such as Ogg does not by itself say which codec is
// inside.
bool isLossy (int format)
{
    const auto subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III;
}

// The root of the summed squares of both channels: levels of 0.3 and 0.4 give 0.5. The buffer
// needs two channels, and the result is meant for ratios, where the missing division by two
// cancels out.
float rms (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    return std::hypot (buffer.getRMSLevel (0, start, length), buffer.getRMSLevel (1, start, length));
}

class RenderConversions : public RenderTool, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P (RenderConversions, WritesTheExpectedFormatAndTheProcessorsSound)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    // The extension follows the container of the input, and whatever is not FLAC, AIFF or Ogg is
    // named wav.
    const auto inputName = juce::String ("in.") + (((c.inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) ? "flac" : ((c.inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) ? "aiff" : ((c.inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) ? "ogg" : "wav");
    ASSERT_TRUE (writeSoundFile (file (inputName.toRawUTF8()), c.inputFormat, makeSignal (2, 24000, rate), rate));

    auto args = setArguments (shapedSettings);
    args.insert (args.end(), c.options.begin(), c.options.end());
    args.push_back (path (inputName.toRawUTF8()));
    args.push_back (path (c.outputName));
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // A conversion that goes well, even to a narrower or lossy format, prints nothing to standard
    // error.
    EXPECT_EQ (result.err, "");

    // The input is read back instead of reusing the generated signal: an 8-bit or Vorbis file no
    // longer holds those exact samples, and the reference has to start from what the tool was
    // given.
    const auto in = readSoundFile (file (inputName.toRawUTF8()));
    const auto out = readSoundFile (file (c.outputName));
    EXPECT_EQ (out.format, c.expectedFormat) << std::hex << out.format;
    EXPECT_EQ (out.sampleRate, rate);
    ASSERT_EQ (out.samples.getNumChannels(), 2);

    const auto reference = renderReference (in.samples, rate, nullptr, shapedSettings);

    if (isLossy (c.expectedFormat))
    {
        // Encoders pad and shift a little: the length is about right and the level matches.
        EXPECT_NEAR (out.samples.getNumSamples(), in.samples.getNumSamples(), 3000);
        // The first 2000 samples are skipped and, in the shorter of the two, the last 2000 as
        // well, to keep clear of encoder padding. An output 3000 short of 24000 samples still
        // leaves 21000 - 4000 = 17000 to measure.
        const auto length = std::min (out.samples.getNumSamples(), reference.getNumSamples()) - 4000;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (out.samples, 2000, length) / rms (reference, 2000, length)), 0.0f, 1.5f);
    }
    else
    {
        ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
        EXPECT_LE (maxDifference (out.samples, reference), toleranceFor (c.expectedFormat));
    }
}

// Each row gives the name, input format, output name, options and expected format. FLAC holds at
// most 24 bits as written here, so 32-bit, float and double inputs all end there. 8-bit WAV is
// unsigned and 8-bit AIFF signed, so that row changes subtype without changing width. A decoded
// Vorbis input has no integer width to keep and becomes 24 bits in a WAV.
INSTANTIATE_TEST_SUITE_P (Formats, RenderConversions,
    ::testing::Values (
        // The input's sample format is kept where the output's format holds it...
        ConversionCase { "Int32WavStaysInt32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_32 },
        ConversionCase { "Int32AiffStaysInt32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_32 },
        ConversionCase { "DoubleWavStaysDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
        ConversionCase { "Wav16ToFlac16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        ConversionCase { "Flac24ToW64", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_24 },
        ConversionCase { "FloatWavToCaf", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_FLOAT },
        ConversionCase { "FloatWavToAifc", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.aifc", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        ConversionCase { "Wav8ToAiff8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8 },
        // ...else the nearest it holds.
        ConversionCase { "FloatWavToFlac24", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        ConversionCase { "Int32WavToFlac24", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        ConversionCase { "DoubleWavToFlac24", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        // Asked for.
        ConversionCase { "Bits16", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav", { "--bits", "16" }, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        ConversionCase { "Bits24InAiff", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.aif", { "--bits", "24" }, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
        ConversionCase { "Bits32", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.wav", { "--bits=32" }, SF_FORMAT_WAV | SF_FORMAT_PCM_32 },
        ConversionCase { "FloatInAiff", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.aiff", { "--float" }, SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        ConversionCase { "DoubleFromFlac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "out.wav", { "--double" }, SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
        ConversionCase { "DoubleInCaf", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.caf", { "--double" }, SF_FORMAT_CAF | SF_FORMAT_DOUBLE },
        // Lossy, both ways.
        ConversionCase { "ToOggVorbis", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        ConversionCase { "ToOggOpus", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS },
        ConversionCase { "ToMp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        ConversionCase { "FromOggVorbisAs24Bits", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (RenderTool, LossyInputRendersLikeTheProcessorOnTheDecodedSamples)
{
    // Decoding is libsndfile's, the same in the tool and here: the rest must match exactly.
    ASSERT_TRUE (writeSoundFile (file ("in.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, makeSignal (2, 24000, 48000.0), 48000.0));
    auto args = setArguments (shapedSettings);
    // Float output adds neither rounding nor dither, which is what allows a tolerance of exactly
    // zero below.
    args.insert (args.end(), { "--float", path ("in.ogg"), path ("out.wav") });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto in = readSoundFile (file ("in.ogg"));
    const auto out = readSoundFile (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
    EXPECT_EQ (maxDifference (out.samples, renderReference (in.samples, 48000.0, nullptr, shapedSettings)), 0.0f);
}

TEST_F (RenderTool, HelpListsTheFormatsThisBuildReadsAndWrites)
{
    const auto result = run ({ "--help" });
    ASSERT_EQ (result.exitCode, 0);

    // The words are looked for anywhere in the text, so the layout of the help can change, but the
    // bit depths listed for FLAC and WAV have to match to the letter.
    for (const auto* word : { "reads", "writes", ".wav", ".flac", ".aiff", ".w64", ".caf", ".ogg", ".opus", ".mp3", ".rf64",
                              "FLAC: 8/16/24-bit integer", "WAV: 8/16/24/32-bit integer, 32/64-bit float", "Vorbis", "Opus", "MPEG" })
        EXPECT_NE (result.out.find (word), std::string::npos) << word;
}

//==============================================================================
// A file with every kind of metadata libsndfile carries, written here through libsndfile.
void writeTaggedWav (const juce::File& file)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    // A failed assertion leaves only this helper, not the test that called it. Callers that depend
    // on the tags check them after reading the file back.
    ASSERT_NE (handle, nullptr);

    sf_set_string (handle, SF_STR_TITLE, "Take Five");
    sf_set_string (handle, SF_STR_ARTIST, "The Quartet");
    sf_set_string (handle, SF_STR_COMMENT, "second take");
    sf_set_string (handle, SF_STR_DATE, "2026-12-16");

    // The broadcast chunk and the cues belong to the header, so they must be set before the first
    // samples are written.
    SF_BROADCAST_INFO broadcast {};
    std::strcpy (broadcast.description, "studio B");
    std::strcpy (broadcast.originator, "VelmoraEQ tests");
    // These are the low 32 bits of the time reference; the high half stays zero from the
    // initialiser.
    broadcast.time_reference_low = 123456;
    ASSERT_EQ (sf_command (handle, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast)), SF_TRUE);

    SF_CUES cues {};
    // SF_CUES has room for a fixed number of points, and the count says how many of them are
    // valid.
    cues.cue_count = 2;
    for (uint32_t i = 0; i < 2; ++i)
    {
        cues.cue_points[i].indx = (int32_t) i + 1;
        cues.cue_points[i].position = 1000 * (i + 1);
        // The number is stored with its lowest byte first: 0x64, 0x61, 0x74, 0x61 are the letters
        // d, a, t, a.
        cues.cue_points[i].fcc_chunk = 0x61746164; // "data"
        // This is the field readMetadata collects, so the two cues read back as 1000 and 2000,
        // both inside the 4410 samples of sound.
        cues.cue_points[i].sample_offset = 1000 * (i + 1);
    }
    ASSERT_EQ (sf_command (handle, SFC_SET_CUE, &cues, sizeof (cues)), SF_TRUE);

    const auto signal = makeSignal (2, 4410, 44100.0);
    std::vector<float> interleaved;
    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            interleaved.push_back (signal.getSample (channel, i));

    // The count is in frames, not single values: 4410 frames take 8820 floats from the interleaved
    // vector.
    sf_writef_float (handle, interleaved.data(), signal.getNumSamples());
    // Closing completes the header, so the file must not be read before this.
    sf_close (handle);
}

// Holds only what was found. Text fields that are missing have no entry in the map, and a time
// reference of -1 means there was no broadcast chunk, which a real reference of 0 could not be
// confused with.
struct FileMetadata
{
    std::map<int, std::string> strings;
    std::string broadcastDescription;
    juce::int64 broadcastTimeReference = -1;
    std::vector<uint32_t> cuePositions;
};

// Collects the metadata through libsndfile, for the tagged input as well as the tool's output, so
// both are seen the same way. A file that cannot be opened gives the empty defaults, which then
// fail the caller's comparison.
FileMetadata readMetadata (const juce::File& file)
{
    FileMetadata metadata;
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return metadata;

    // sf_get_string returns null for a field the file lacks, and such a type is left out of the
    // map.
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const auto* text = sf_get_string (handle, type))
            metadata.strings[type] = text;

    SF_BROADCAST_INFO broadcast {};
    if (sf_command (handle, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) == SF_TRUE)
    {
        metadata.broadcastDescription = broadcast.description;
        metadata.broadcastTimeReference = broadcast.time_reference_low;
    }

    SF_CUES cues {};
    if (sf_command (handle, SFC_GET_CUE, &cues, sizeof (cues)) == SF_TRUE)
        for (uint32_t i = 0; i < cues.cue_count; ++i)
            metadata.cuePositions.push_back (cues.cue_points[i].sample_offset);

    sf_close (handle);
    return metadata;
}

TEST_F (RenderTool, WavKeepsTextFieldsBroadcastChunkAndCues)
{
    writeTaggedWav (file ("in.wav"));
    const auto original = readMetadata (file ("in.wav"));
    // These two checks prove that the input really carries its tags; otherwise the comparison
    // further down could pass with both sides empty.
    ASSERT_EQ (original.strings.at (SF_STR_TITLE), "Take Five");
    ASSERT_EQ (original.cuePositions.size(), 2u);

    const auto result = run ({ "--set", "lowGain=3", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto copied = readMetadata (file ("out.wav"));
    // Comparing the whole maps catches a text field that was added as well as one that was lost.
    EXPECT_EQ (copied.strings, original.strings);
    EXPECT_EQ (copied.broadcastDescription, "studio B");
    EXPECT_EQ (copied.broadcastTimeReference, 123456);
    EXPECT_EQ (copied.cuePositions, (std::vector<uint32_t> { 1000, 2000 }));
}

// A WAV with cue points, their labels and a note (LIST adtl) and an iXML chunk of odd
// length, written byte by byte: libsndfile cannot write such chunks of every length.
juce::MemoryBlock makeLabelledWav()
{
    // Builds a RIFF chunk: four letters, a little-endian size, the data, and a zero byte if the
    // length is odd. The size leaves out that padding: the iXML text of 45 bytes is written as
    // size 45 but takes up 46.
    const auto chunk = [] (const char* id, const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt ((int) data.getSize());
        out << data;

        if (data.getSize() % 2 != 0)
            out.writeByte (0);

        return out.getMemoryBlock();
    };
    // The body of a labl or note subchunk: the cue ID it belongs to, then the text with its
    // closing zero. Chorus takes 4 + 7 = 11 bytes, an odd length that needs padding.
    const auto text = [] (int cueId, const char* words)
    {
        juce::MemoryOutputStream out;
        out.writeInt (cueId);
        out.write (words, std::strlen (words) + 1);
        return out.getMemoryBlock();
    };

    juce::MemoryOutputStream format, samples, cues, labels;
    // In order: PCM, two channels, the sample rate, bytes per second (44100 frames of 4 bytes),
    // bytes per frame, bits per sample.
    format.writeShort (1); format.writeShort (2); format.writeInt (44100); format.writeInt (44100 * 4); format.writeShort (4); format.writeShort (16);
    for (int i = 0; i < 4410 * 2; ++i)
        samples.writeShort ((short) (3000 * std::sin (i * 0.01)));
    // A count, then 24 bytes for each point: ID, position, the chunk it refers to, two offsets
    // left at zero, and the sample offset. Two points make 4 + 2 * 24 = 52 bytes.
    cues.writeInt (2);
    for (int i = 1; i <= 2; ++i)
    {
        cues.writeInt (i); cues.writeInt (1000 * i); cues.write ("data", 4); cues.writeInt (0); cues.writeInt (0); cues.writeInt (1000 * i);
    }
    labels.write ("adtl", 4);
    labels << chunk ("labl", text (1, "Verse")) << chunk ("labl", text (2, "Chorus")) << chunk ("note", text (1, "take it slow"));

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body << chunk ("fmt ", format.getMemoryBlock()) << chunk ("data", samples.getMemoryBlock()) << chunk ("cue ", cues.getMemoryBlock())
         << chunk ("LIST", labels.getMemoryBlock()) << chunk ("iXML", juce::MemoryBlock ("<BWFXML><PROJECT>Take Five</PROJECT></BWFXML>", 45));

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    // The RIFF size counts from the letters WAVE onward, so it leaves out the 8 bytes of the outer
    // header.
    file.writeInt ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

// The subchunks of a LIST adtl as id, cue ID and text; the iXML text without the padding after it.
struct RiffChunks
{
    std::vector<std::tuple<std::string, int, std::string>> labels;
    std::string ixml;
};

// Reads the raw chunks through libsndfile's chunk iterator and takes the label list apart by hand.
// A file that cannot be opened gives an empty result.
RiffChunks readRiffChunks (const juce::File& file)
{
    RiffChunks result;
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return result;

    for (const char* id : { "LIST", "iXML" })
    {
        SF_CHUNK_INFO wanted {};
        std::memcpy (wanted.id, id, 4);
        wanted.id_size = 4;

        // A WAV may hold several LIST chunks, for instance one with text fields and one with
        // labels, so all of them are visited. The iterator becomes null after the last match.
        for (auto* it = sf_get_chunk_iterator (handle, &wanted); it != nullptr; it = sf_next_chunk_iterator (it))
        {
            SF_CHUNK_INFO chunk {};
            // The size is asked for first, so that the buffer can be made before the data is
            // fetched into it.
            sf_get_chunk_size (it, &chunk);
            std::vector<char> data (chunk.datalen);
            chunk.data = data.data();
            sf_get_chunk_data (it, &chunk);
            const std::string bytes (data.begin(), data.end());

            if (std::string (id) == "iXML")
            {
                // The explicit length of 2 keeps the zero byte in the set of characters to strip;
                // as a plain C string the set would end at the space. If nothing else is left,
                // npos + 1 wraps to 0 and the text becomes empty.
                result.ixml = bytes.substr (0, bytes.find_last_not_of (std::string (" \0", 2)) + 1);
                continue;
            }

            // The walk starts behind the letters adtl, and a list of another type is skipped by
            // the first condition. A subchunk needs 12 bytes for its ID, size and cue ID before it
            // can be read.
            for (size_t position = 4; bytes.rfind ("adtl", 0) == 0 && position + 12 <= bytes.size();)
            {
                juce::MemoryInputStream sizes (bytes.data() + position + 4, 8, false);
                const auto size = (size_t) sizes.readInt();
                const auto cueId = sizes.readInt();
                // The size includes the 4 bytes of the cue ID, so the text is that much shorter.
                // It is also capped at what the chunk still holds, in case the size claims more.
                const auto words = bytes.substr (position + 12, std::min (size - 4, bytes.size() - position - 12));
                result.labels.emplace_back (bytes.substr (position, 4), cueId, words.substr (0, words.find ('\0')));
                // On to the next subchunk: 8 bytes of header, the body, and a padding byte if the
                // size is odd. For Chorus that is 8 + 11 + 1 = 20.
                position += 8 + size + (size & 1);
            }
        }
    }

    sf_close (handle);
    return result;
}

TEST_F (RenderTool, WavKeepsCueLabelsNotesAndIxml)
{
    const auto bytes = makeLabelledWav();
    ASSERT_TRUE (file ("in.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    const auto original = readRiffChunks (file ("in.wav"));
    ASSERT_EQ (original.labels.size(), 3u);
    ASSERT_EQ (original.ixml, "<BWFXML><PROJECT>Take Five</PROJECT></BWFXML>");

    // The chunks have to survive a render with a changed setting, one with no options, and one to
    // float, where the sample data grows and everything stored after it moves.
    for (const auto& options : std::vector<std::vector<std::string>> { { "--set", "lowGain=3" }, {}, { "--float" } })
    {
        auto args = options;
        args.insert (args.end(), { path ("in.wav"), path ("out.wav") });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto copied = readRiffChunks (file ("out.wav"));
        EXPECT_EQ (copied.labels, original.labels);
        EXPECT_EQ (copied.ixml, original.ixml);
        // The labels refer to cues by ID, so they would be of no use if the cue points themselves
        // were lost.
        EXPECT_EQ (readMetadata (file ("out.wav")).cuePositions, (std::vector<uint32_t> { 1000, 2000 }));
        EXPECT_EQ (readSoundFile (file ("out.wav")).samples.getNumSamples(), 4410);
    }

    // A format without RIFF chunks gets the sound and none of them.
    ASSERT_EQ (run ({ path ("in.wav"), path ("out.aiff") }).exitCode, 0);
    EXPECT_EQ (readSoundFile (file ("out.aiff")).samples.getNumSamples(), 4410);
}

TEST_F (RenderTool, FlacKeepsTheTextFields)
{
    writeTaggedWav (file ("in.wav"));
    const auto result = run ({ path ("in.wav"), path ("out.flac") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto copied = readMetadata (file ("out.flac"));
    // Only the four text fields are compared here. The count is checked before at(), so a missing
    // field fails with its type number instead of throwing.
    for (const auto& [type, text] : std::map<int, std::string> { { SF_STR_TITLE, "Take Five" }, { SF_STR_ARTIST, "The Quartet" },
                                                                 { SF_STR_COMMENT, "second take" }, { SF_STR_DATE, "2026-12-16" } })
        EXPECT_EQ (copied.strings.count (type) > 0 ? copied.strings.at (type) : std::string(), text) << type;
}
} // namespace

namespace
{
// Reads the entries straight through libFLAC, in the order the file has them. A file whose tags
// cannot be read gives an empty list, just like one without comments.
std::vector<std::string> flacComments (const juce::File& file)
{
    std::vector<std::string> entries;
    FLAC__StreamMetadata* tags = nullptr;

    if (! FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &tags))
        return entries;

    // Each entry is copied by its stored length, which does not depend on a closing zero.
    for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i)
        entries.emplace_back (reinterpret_cast<const char*> (tags->data.vorbis_comment.comments[i].entry), tags->data.vorbis_comment.comments[i].length);

    // The tag block was allocated for the caller and has to be freed here.
    FLAC__metadata_object_delete (tags);
    return entries;
}

struct CommentFormat
{
    const char* extension;
    int format; // major | subtype
};

// The same three formats serve as input and as output, which gives nine pairs.
const CommentFormat commentFormats[] { { "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
                                       { "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
                                       { "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS } };

std::vector<std::string> commentsOf (const juce::File& file, const std::string& extension)
{
    return extension == "flac" ? flacComments (file) : OggComments::read (file.getFullPathName().toStdString(), extension == "opus");
}

// TagLib hands comments back grouped by name, so only FLAC to FLAC keeps their order.
std::vector<std::string> groupedByName (std::vector<std::string> entries)
{
    // The sort looks only at the name before the equals sign and is stable, so repeated names keep
    // their own order: ARTIST=Paul stays ahead of ARTIST=Dave, and a swap of the two would still
    // be noticed.
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.substr (0, a.find ('=')) < b.substr (0, b.find ('=')); });
    return entries;
}

void PrintTo (const CommentFormat& format, std::ostream* os) { *os << format.extension; }

// Sets the comments of a file in place, with its path as both the first and the last argument. The
// test passes an empty list to get an input without comments of its own.
void setComments (const juce::File& file, const std::string& extension, const std::vector<std::string>& entries)
{
    const auto path = file.getFullPathName().toStdString();

    if (extension == "flac")
        FlacComments::replace (path, entries, path);
    else
        OggComments::replace (path, extension == "opus", entries, path);
}

class RenderComments : public RenderTool, public ::testing::WithParamInterface<std::tuple<CommentFormat, CommentFormat>> {};

// Every comment of the input reaches the output, whatever carries them, but for the
// loudness gains the equaliser makes wrong; the sound is what it is without them.
TEST_P (RenderComments, KeepEveryVorbisCommentButLoudnessGains)
{
    const auto& [from, to] = GetParam();
    const std::string in = std::string ("in.") + from.extension, out = std::string ("out.") + to.extension,
                      reference = std::string ("reference.") + to.extension;

    ASSERT_TRUE (writeSoundFile (file (in.c_str()), from.format, makeSignal (2, 4800, 48000.0, 0.5f), 48000.0));

    // Run once with a setting changed and once with none; the loudness gains are expected to go in
    // both cases.
    for (const auto& options : std::vector<std::vector<std::string>> { { "--set", "lowGain=3" }, {} })
    {
        auto args = options;
        args.insert (args.end(), { path (in.c_str()), path (reference.c_str()) });
        // On the second round the input still carries the comments of the first, so they are
        // cleared before the bare reference is rendered.
        setComments (file (in.c_str()), from.extension, {});
        const auto bare = run (args);
        ASSERT_EQ (bare.exitCode, 0) << bare.err;

        const std::vector<std::string> given { "TITLE=Take Five", "ARTIST=Paul", "ALBUMARTIST=The Quartet", "DESCRIPTION=second take",
                                               "REPLAYGAIN_TRACK_GAIN=-3.20 dB", "replaygain_album_peak=0.98", "R128_TRACK_GAIN=-512",
                                               "R128_ALBUM_GAIN=256", "MOOD=\xc3\xa9l\xc3\xa9gant \xe6\x97\xa5\xe6\x9c\xac", "ARTIST=Dave",
                                               "TITLE=Take Five (alternate)" };
        // Of the eleven entries four are loudness values, one of them in lower case, so the match
        // on names has to ignore case. Seven remain, including the repeated ARTIST and TITLE and
        // the text outside ASCII.
        setComments (file (in.c_str()), from.extension, given);

        // The output path is the last argument. Replacing just that leaves the comments in the
        // input as the only other difference between the two runs.
        args.back() = path (out.c_str());
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const std::vector<std::string> kept { "TITLE=Take Five", "ARTIST=Paul", "ALBUMARTIST=The Quartet", "DESCRIPTION=second take",
                                              "MOOD=\xc3\xa9l\xc3\xa9gant \xe6\x97\xa5\xe6\x9c\xac", "ARTIST=Dave", "TITLE=Take Five (alternate)" };

        if (std::string (from.extension) == "flac" && std::string (to.extension) == "flac")
            EXPECT_EQ (commentsOf (file (out.c_str()), to.extension), kept);
        else
            EXPECT_EQ (groupedByName (commentsOf (file (out.c_str()), to.extension)), groupedByName (kept));

        const auto withComments = readSoundFile (file (out.c_str())), without = readSoundFile (file (reference.c_str()));
        ASSERT_EQ (withComments.samples.getNumSamples(), without.samples.getNumSamples());
        // Without this, two files that both decoded to nothing would count as equal.
        ASSERT_GT (without.samples.getNumSamples(), 0);

        // The decoded samples are compared bit for bit, with no tolerance even for lossy outputs:
        // both runs encode the same sound, so comments must not influence it.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (withComments.samples.getReadPointer (channel), without.samples.getReadPointer (channel),
                                    sizeof (float) * (size_t) without.samples.getNumSamples()), 0);

        // Input, output and reference are all the folder may contain; a temporary file from
        // rewriting the comments would show up here.
        EXPECT_EQ (folderContents(), juce::StringArray (in.c_str(), out.c_str(), reference.c_str()));
    }
}

// Each pair is named after its two extensions, for example flacToopus.
INSTANTIATE_TEST_SUITE_P (Formats, RenderComments, ::testing::Combine (::testing::ValuesIn (commentFormats), ::testing::ValuesIn (commentFormats)),
                          [] (const auto& info) { return std::string (std::get<0> (info.param).extension) + "To" + std::get<1> (info.param).extension; });
} // namespace
