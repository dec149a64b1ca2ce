// Inputs whose headers disagree with the file: each gets one clear error line, or a
// render of exactly what is there with a warning. None may hang, write more than the
// file holds or pass for complete when it could not be read.

#include "RenderTestSupport.h"

namespace
{
constexpr int framesInFile = 3000;

struct WavHeader
{
    juce::uint32 riffSize = 0; // 0: the true size
    juce::uint32 fmtSize = 16;
    int channels = 2;
    juce::uint32 sampleRate = 44100;
    int bits = 16;
    juce::uint32 dataSize = framesInFile * 4;
    juce::MemoryBlock chunkBeforeData; // written between "fmt " and "data" as it is
};

// A 16-bit stereo WAV with `framesInFile` frames of a tone, whatever the header says.
juce::MemoryBlock makeWav (const WavHeader& header)
{
    juce::MemoryOutputStream body;
    const auto blockAlign = (header.channels * header.bits / 8) & 0xffff;
    body.write ("WAVE", 4);
    body.write ("fmt ", 4);
    body.writeInt ((int) header.fmtSize);
    body.writeShort (1);
    body.writeShort ((short) header.channels);
    body.writeInt ((int) header.sampleRate);
    body.writeInt ((int) (header.sampleRate * (juce::uint32) blockAlign));
    body.writeShort ((short) blockAlign);
    body.writeShort ((short) header.bits);
    body.write (header.chunkBeforeData.getData(), header.chunkBeforeData.getSize());
    body.write ("data", 4);
    body.writeInt ((int) header.dataSize);

    for (int i = 0; i < framesInFile; ++i)
    {
        body.writeShort ((short) (8000 * std::sin (i / 10.0)));
        body.writeShort ((short) (8000 * std::cos (i / 10.0)));
    }

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt ((int) (header.riffSize != 0 ? header.riffSize : (juce::uint32) body.getDataSize()));
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

juce::MemoryBlock chunk (const char* id, juce::uint32 size)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt ((int) size);
    return out.getMemoryBlock();
}

// The first `fraction` of a valid file of `frames` frames (three seconds by default).
juce::MemoryBlock truncatedFile (int format, const juce::File& scratch, double fraction, int frames = 132300)
{
    writeSoundFile (scratch, format, makeSignal (2, frames, 44100.0), 44100.0);
    juce::MemoryBlock whole;
    scratch.loadFileAsData (whole);
    scratch.deleteFile();
    whole.setSize ((size_t) ((double) whole.getSize() * fraction));
    return whole;
}

// A valid file of three seconds with a few kilobytes of noise written over its middle.
juce::MemoryBlock damagedFile (int format, const juce::File& scratch)
{
    auto whole = truncatedFile (format, scratch, 1.0);
    juce::Random random (99);

    for (auto i = whole.getSize() * 2 / 5; i < whole.getSize() * 2 / 5 + 5000; ++i)
        whole[i] = (char) random.nextInt (256);

    return whole;
}

struct BadInputCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::File& scratch)> make;
    int exitCode;
    const char* message;    // in the one stderr line
    int framesWritten = -1; // for a render: exactly this many frames
};

void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.name; }

WavHeader with (std::function<void (WavHeader&)> change)
{
    WavHeader header;
    change (header);
    return header;
}

const BadInputCase badInputCases[] = {
    { "DataChunkPastTheEnd", [] (auto&) { return makeWav (with ([] (auto& h) { h.dataSize = 10000 * 4; })); },
      0, "warning: ", framesInFile },
    { "DataChunkOfFourGigabytes", [] (auto&) { return makeWav (with ([] (auto& h) { h.dataSize = 0xfffffffc; })); },
      0, "has sizes in its header that do not match the file (data : 4294967292 (should be 12000)", framesInFile },
    { "RiffSizePastTheEnd", [] (auto&) { return makeWav (with ([] (auto& h) { h.riffSize = 0xfffffff0; })); },
      0, "warning: ", framesInFile },
    { "TruncatedAiff", [] (auto& scratch) { return truncatedFile (SF_FORMAT_AIFF | SF_FORMAT_PCM_16, scratch, 0.5); },
      0, "truncated?); rendered the ", -2 },
    { "TruncatedMp3", [] (auto& scratch) { return truncatedFile (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, scratch, 0.5); },
      0, "holds fewer frames than the 132300 its header claims", -2 },
    { "SampleRateZero", [] (auto&) { return makeWav (with ([] (auto& h) { h.sampleRate = 0; })); }, 3, "is not an audio file that velmoraeq-render can read" },
    { "SampleRateOneHertz", [] (auto&) { return makeWav (with ([] (auto& h) { h.sampleRate = 1; })); }, 3, "claims a sample rate of 1 Hz; velmoraeq-render takes 1000 to 768000 Hz" },
    { "SampleRateThreeMegahertz", [] (auto&) { return makeWav (with ([] (auto& h) { h.sampleRate = 3000000; })); }, 3, "claims a sample rate of 3000000 Hz" },
    { "SampleRateFourGigahertz", [] (auto&) { return makeWav (with ([] (auto& h) { h.sampleRate = 4000000000u; })); }, 3, "is not an audio file" },
    { "NoChannels", [] (auto&) { return makeWav (with ([] (auto& h) { h.channels = 0; })); }, 3, "(Channel count is zero;" },
    { "SixtyFiveThousandChannels", [] (auto&) { return makeWav (with ([] (auto& h) { h.channels = 65535; })); }, 3, "(Too many channels" },
    { "HundredBitSamples", [] (auto&) { return makeWav (with ([] (auto& h) { h.bits = 100; })); }, 3, "is not an audio file" },
    { "FmtChunkOfFourGigabytes", [] (auto&) { return makeWav (with ([] (auto& h) { h.fmtSize = 0xfffffff0; })); }, 3, "is not an audio file" },
    { "ChunkSizeThatLoopsBack", [] (auto&) { return makeWav (with ([] (auto& h) { h.chunkBeforeData = chunk ("junk", 0xfffffff8); })); }, 3, "is not an audio file" },
    { "ChunkSizeThatPointsAtItself", [] (auto&) { return makeWav (with ([] (auto& h) { h.chunkBeforeData = chunk ("LIST", 0xfffffffc); })); }, 3, "is not an audio file" },
    { "EmptyFile", [] (auto&) { return juce::MemoryBlock(); }, 3, "is not an audio file" },
    { "HeaderOnly", [] (auto&) { auto wav = makeWav ({}); wav.setSize (20); return wav; }, 3, "is not an audio file" },
    { "TruncatedFlac", [] (auto& scratch) { return truncatedFile (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, scratch, 0.5); },
      0, "ends part-way through its last block (Error : flac decoder lost sync; truncated?); rendered the ", -2 },
    { "FlacDamagedInTheMiddle", [] (auto& scratch) { return damagedFile (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, scratch); }, 1, "failed after" },
    { "TruncatedOggVorbis", [] (auto& scratch) { return truncatedFile (SF_FORMAT_OGG | SF_FORMAT_VORBIS, scratch, 0.5); },
      0, "ends before its last part (Ogg : File ended unexpectedly without an End-Of-Stream flag set; truncated?)", -2 },
    { "OggVorbisWithOnlyItsHeaders", [] (auto& scratch) { return truncatedFile (SF_FORMAT_OGG | SF_FORMAT_VORBIS, scratch, 0.05); }, 3, "is not an audio file" },
    { "OggVorbisCutInItsFirstPage", [] (auto& scratch) { return truncatedFile (SF_FORMAT_OGG | SF_FORMAT_VORBIS, scratch, 0.3, 44100); }, 3, "no audio could be read from" },
    { "TruncatedCaf", [] (auto& scratch) { return truncatedFile (SF_FORMAT_CAF | SF_FORMAT_PCM_16, scratch, 0.5); }, 3, "is not an audio file" },
};

class RenderBadInputs : public RenderTool, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P (RenderBadInputs, OneLineErrorOrAWarnedRenderOfWhatIsThere)
{
    const auto& c = GetParam();
    const auto bytes = c.make (file ("scratch.tmp"));
    // (Replacing a file with no data deletes it.)
    ASSERT_TRUE (bytes.isEmpty() ? file ("in.dat").create().wasOk() : file ("in.dat").replaceWithData (bytes.getData(), bytes.getSize()));

    // A hang would show as timeout's status, 124.
    auto result = runProcess ({ "timeout", "60", toolPath, path ("in.dat"), path ("out.wav") }, toolEnvironment);

    // Lines that are not the renderer's: the framework's banner in debug builds, and
    // libmpg123's own note on a damaged MP3, which it prints itself.
    for (const std::string foreign : { "JUCE v", "Warning: Xing stream size" })
        if (const auto start = result.err.find (foreign); start != std::string::npos)
            result.err.erase (start, result.err.find ('\n', start) + 1 - start);

    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;

    if (c.exitCode != 0)
    {
        EXPECT_FALSE (file ("out.wav").exists());
        return;
    }

    EXPECT_EQ (result.err.rfind ("velmoraeq-render: warning: ", 0), 0u) << result.err;
    const auto out = readSoundFile (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumChannels(), 2);

    if (c.framesWritten >= 0)
        EXPECT_EQ (out.samples.getNumSamples(), c.framesWritten);
    else
        EXPECT_LT (out.samples.getNumSamples(), 132300);

    // Exactly what the library reads from the input, nothing made up.
    const auto in = readSoundFile (file ("in.dat"));
    EXPECT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
}

INSTANTIATE_TEST_SUITE_P (BadHeaders, RenderBadInputs, ::testing::ValuesIn (badInputCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace

namespace
{
class RenderWholeInputs : public RenderTool {};

TEST_F (RenderWholeInputs, RiffSizeThatCountsItsOwnHeaderIsNoTruncation)
{
    // Some writers put the file's whole length in the RIFF size, 8 bytes more than is right.
    const auto bytes = makeWav (with ([] (auto& h) { h.riffSize = 4 + 8 + 16 + 8 + framesInFile * 4 + 8; }));
    ASSERT_TRUE (file ("in.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto result = run ({ path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");
    EXPECT_EQ (readSoundFile (file ("out.wav")).samples.getNumSamples(), framesInFile);

    // One byte more is a size that the file does not hold.
    const auto longer = makeWav (with ([] (auto& h) { h.riffSize = 4 + 8 + 16 + 8 + framesInFile * 4 + 10; }));
    ASSERT_TRUE (file ("longer.wav").replaceWithData (longer.getData(), longer.getSize()));
    const auto warned = run ({ path ("longer.wav"), path ("out2.wav") });
    EXPECT_EQ (warned.exitCode, 0) << warned.err;
    EXPECT_NE (warned.err.find ("warning: "), std::string::npos) << warned.err;
}
} // namespace
