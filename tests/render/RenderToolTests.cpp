// Runs the built velmoraeq-render on files that the tests write with libsndfile,
// and compares what it writes with the processor's own rendering.

#include "BuildKind.h"
#include "RenderTestSupport.h"

#include <regex>

#include <sys/stat.h>

namespace
{
//==============================================================================
struct FormatCase
{
    const char* name;
    Container container;
    const char* extension;
    // Handed to soundFileFormat to write the input, then expected back from the output. The float
    // cases use 32 here, and the test learns that they are float from the isFloat flag of the file
    // it reads back.
    int bits;
    double sampleRate;
    // Last and with a default, so that only the mono cases need to spell it out, as a trailing 1.
    int channels = 2;
};

// Test names carry the case's name; ctest lists this instead of the raw bytes.
void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

// Each case gets a fixture of its own and so a fresh folder, which is why the cases can share the
// base names "in" and "out".
class RenderFormats : public RenderTool, public ::testing::WithParamInterface<FormatCase> {};

// Writes a test signal, runs the tool on it with shapedSettings, then reads both files back. The
// header data must agree between the two, and the samples must agree with the processor's
// rendering of the same input.
TEST_P (RenderFormats, OutputKeepsFormatDepthAndRateAndMatchesTheProcessor)
{
    const auto& c = GetParam();
    const auto input = file ((juce::String ("in") + c.extension).toRawUTF8());
    const auto output = file ((juce::String ("out") + c.extension).toRawUTF8());
    // Three quarters of a second at each rate: 33075 frames at 44.1 kHz, 72000 at 96 kHz.
    // makeSignal seeds its noise with a constant, so a failing case fails again with the same
    // samples.
    writeAudioFile (input, c.container, makeSignal (c.channels, (int) (c.sampleRate * 0.75), c.sampleRate), c.sampleRate, c.bits);

    auto args = setArguments (shapedSettings);
    args.push_back (input.getFullPathName().toStdString());
    args.push_back (output.getFullPathName().toStdString());
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");

    const auto in = readSoundFile (input);
    const auto out = readSoundFile (output);
    // These two stop the test on a mismatch because maxDifference takes its frame count from its
    // first argument alone: with a shorter second buffer it would index past the end.
    ASSERT_EQ (out.samples.getNumChannels(), c.channels);
    ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
    EXPECT_EQ (out.formatName, in.formatName);
    EXPECT_EQ (out.bits, c.bits);
    EXPECT_EQ (out.isFloat, in.isFloat);
    EXPECT_EQ (out.sampleRate, c.sampleRate);

    // The reference starts from the samples the tool read, so only the output's quantisation differs.
    const auto reference = renderReference (asStereo (in.samples), c.sampleRate, nullptr, shapedSettings);

    // A mono file has no side: with side bands active too, the processor's two outputs
    // are the same to the bit, so the mono output loses nothing.
    if (c.channels == 1)
        EXPECT_TRUE (channelsAreBitIdentical (reference, 0, 1));

    // Two quantisation steps for integer files: 2/32768, about 0.00006, at 16 bits, and 2/128,
    // about 0.0156, at 8 bits, which is still under the 0.02 checked below. Float output must
    // match exactly. The shift is evaluated for integer input only, so 32-bit float cases do not
    // shift a one into the sign bit of an int.
    const auto tolerance = in.isFloat ? 0.0f : 2.0f / (float) (1 << (c.bits - 1));
    EXPECT_LE (maxDifference (out.samples, reference), tolerance);

    // And the equaliser did shape the sound, far beyond that tolerance.
    EXPECT_GT (maxDifference (out.samples, in.samples), 0.02f);
}

// The lambda's result becomes the end of the test's name, so the names must differ from each other
// and consist of letters and digits. The two AIFF cases use different spellings of the extension,
// .aiff and .aif.
INSTANTIATE_TEST_SUITE_P (Formats, RenderFormats,
    ::testing::Values (FormatCase { "Wav16At44k", Container::wav, ".wav", 16, 44100.0 },
                       FormatCase { "Wav24At48k", Container::wav, ".wav", 24, 48000.0 },
                       FormatCase { "WavFloatAt96k", Container::wav, ".wav", 32, 96000.0 },
                       FormatCase { "Wav8At44k", Container::wav, ".wav", 8, 44100.0 },
                       FormatCase { "Aiff16At44k", Container::aiff, ".aiff", 16, 44100.0 },
                       FormatCase { "Aiff24At88k", Container::aiff, ".aif", 24, 88200.0 },
                       FormatCase { "Flac16At48k", Container::flac, ".flac", 16, 48000.0 },
                       FormatCase { "Flac24At44k", Container::flac, ".flac", 24, 44100.0 },
                       FormatCase { "MonoWav16At44k", Container::wav, ".wav", 16, 44100.0, 1 },
                       FormatCase { "MonoWavFloatAt48k", Container::wav, ".wav", 32, 48000.0, 1 },
                       FormatCase { "MonoFlac24At96k", Container::flac, ".flac", 24, 96000.0, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (RenderTool, FloatOptionWritesFloatWavThatKeepsPeaksAboveFullScale)
{
    // makeSignal stays within 0.18 (four tones of 0.04 and noise of 0.02), so level 12 allows up
    // to 2.16. The integer FLAC holds nothing beyond full scale, so peaks above 1.0 in the output
    // can come only from the processing.
    writeAudioFile (file ("in.flac"), Container::flac, makeSignal (2, 44100, 44100.0, 12.0f), 44100.0, 24);
    // Aimed at the 90 Hz tone of makeSignal. At level 12 that tone alone is 0.48, and the full 12
    // dB, a factor of about four, would take it to about 1.9.
    const Settings boost { { ParameterIds::lowGain, 12.0f }, { ParameterIds::lowFreq, 90.0f } };

    auto args = setArguments (boost);
    // The output has to be a WAV although the input is FLAC: a FLAC file cannot hold float
    // samples, and the tool refuses the pair, as the FloatInFlac case below checks.
    args.insert (args.end(), { "--float", path ("in.flac"), path ("out.wav") });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "") << "no clipping warning for float output";

    const auto in = readSoundFile (file ("in.flac"));
    const auto out = readSoundFile (file ("out.wav"));
    EXPECT_EQ (out.formatName, "WAV file");
    EXPECT_TRUE (out.isFloat);
    EXPECT_EQ (out.bits, 32);
    EXPECT_GT (out.samples.getMagnitude (0, out.samples.getNumSamples()), 1.0f);
    // Exactly zero, since float output is not quantised. The reference is rendered in blocks of
    // 333 frames, so this also requires that the result does not depend on the block size.
    EXPECT_EQ (maxDifference (out.samples, renderReference (in.samples, 44100.0, nullptr, boost)), 0.0f);
}

TEST_F (RenderTool, IntegerOutputThatClipsSaysSoAndStillWrites)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 44100, 44100.0, 12.0f), 44100.0, 16);
    // The same boost as in the float test, typed as a user would type it, but into a file that
    // keeps the input's 16 bits.
    const auto result = run ({ "--set", "lowGain=12", "--set", "lowFreq=90", path ("in.wav"), path ("out.wav") });
    // Clipping is a warning and not an error: the exit status stays 0 and the output is complete,
    // while stderr names the problem and the option that avoids it.
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.err.find ("clipped"), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("--float"), std::string::npos) << result.err;
    EXPECT_EQ (readSoundFile (file ("out.wav")).samples.getNumSamples(), 44100);
}

TEST_F (RenderTool, StateFileFromTheProcessorRendersLikeTheSameSettings)
{
    // 32 bits as in the float cases above, so that the output is float too and the comparisons
    // below can ask for no difference at all.
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 48000, 48000.0), 48000.0, 32);
    file ("shaped.state").replaceWithData (stateBlockFor (shapedSettings).getData(), stateBlockFor (shapedSettings).getSize());

    const auto viaState = run ({ "--state", path ("shaped.state"), path ("in.wav"), path ("state.wav") });
    ASSERT_EQ (viaState.exitCode, 0) << viaState.err;

    auto args = setArguments (shapedSettings);
    args.insert (args.end(), { path ("in.wav"), path ("set.wav") });
    ASSERT_EQ (run (args).exitCode, 0);

    const auto in = readSoundFile (file ("in.wav"));
    const auto fromState = readSoundFile (file ("state.wav")).samples;
    // Two comparisons with separate purposes: state file against --set shows that the tool's two
    // ways in agree, and the next one, against a processor restored from the same bytes with no
    // settings on top, shows that they agree on the right sound.
    EXPECT_EQ (maxDifference (fromState, readSoundFile (file ("set.wav")).samples), 0.0f);
    const auto block = stateBlockFor (shapedSettings);
    EXPECT_EQ (maxDifference (fromState, renderReference (in.samples, 48000.0, &block, {})), 0.0f);
    // Without this, a tool and a reference that both ignored the settings would pass the checks
    // above.
    EXPECT_GT (maxDifference (fromState, in.samples), 0.02f);
}

TEST_F (RenderTool, SetOverridesTheStateFileWhateverTheOrderOnTheCommandLine)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 44100, 44100.0), 44100.0, 32);
    const auto block = stateBlockFor (shapedSettings);
    file ("shaped.state").replaceWithData (block.getData(), block.getSize());

    // Both --set options stand before --state on purpose: a tool that applied its options in the
    // order given would let the state overwrite them. The line also mixes the spellings "--set
    // ID=VALUE" and "--set=ID=VALUE".
    const auto result = run ({ "--set", "midLowGain=3", "--set=highMS=0", "--state=" + path ("shaped.state"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto in = readSoundFile (file ("in.wav"));
    // renderReference restores the state first and sets the parameters afterwards, which is the
    // precedence the tool has to follow.
    const auto expected = renderReference (in.samples, 44100.0, &block, { { ParameterIds::midLowGain, 3.0f }, { ParameterIds::highMS, 0.0f } });
    EXPECT_EQ (maxDifference (readSoundFile (file ("out.wav")).samples, expected), 0.0f);
    // Compares with the state alone, where midLowGain is -8 and highMS is 1, to show that the
    // overrides are audible. Otherwise the exact match above could hold for settings that change
    // nothing.
    EXPECT_GT (maxDifference (readSoundFile (file ("out.wav")).samples, renderReference (in.samples, 44100.0, &block, {})), 1e-3f);
}

TEST_F (RenderTool, DefaultsPassTheSoundThrough)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 44100, 44100.0), 44100.0, 24);
    const auto result = run ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // Two steps of a 24-bit file, about 0.00000024, leave room for converting to float and back.
    // Anything a band did to the sound would be far larger.
    EXPECT_LE (maxDifference (readSoundFile (file ("out.wav")).samples, readSoundFile (file ("in.wav")).samples), 2.0f / (1 << 23));
}

TEST_F (RenderTool, ReplacesAnExistingOutputAndLeavesNoTemporaryFile)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 22050, 44100.0), 44100.0, 16);
    // Text and not audio, so that a readable file of 22050 frames afterwards can only be the new
    // one.
    file ("out.wav").replaceWithText ("old contents");
    ASSERT_EQ (run ({ "--set", "lowGain=4", path ("in.wav"), path ("out.wav") }).exitCode, 0);

    EXPECT_EQ (readSoundFile (file ("out.wav")).samples.getNumSamples(), 22050);
    // The whole listing is compared, so a leftover under any name shows up as a third entry.
    // folderContents sorts its names, hence the alphabetical order here.
    EXPECT_EQ (folderContents(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, HelpDocumentsEveryOptionIdAndExitStatus)
{
    const auto result = run ({ "--help" });
    ASSERT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");

    for (const auto* word : { "--state", "--set", "--bits", "--float", "--double", "--no-dither", "--output-dir", "--format", "--jobs",
                              "--help", "--version", "INPUT", "OUTPUT", "Exit status", "Save current state" })
        EXPECT_NE (result.out.find (word), std::string::npos) << word;

    // Walks the parameter table itself, so a parameter added there without a mention in the help
    // text fails this test.
    for (const auto& parameter : ParameterIds::parameterTable)
        EXPECT_NE (result.out.find (parameter.id), std::string::npos) << parameter.id;

    // Two spaces on each side pick out the number as an entry of the exit status list, as in "  3
    // ", and not a digit that occurs somewhere else in the text.
    for (int code = 0; code <= 6; ++code)
        EXPECT_NE (result.out.find ("  " + std::to_string (code) + "  "), std::string::npos) << "exit code " << code;
}

TEST_F (RenderTool, RepeatedOptionsTakeTheirLastValue)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 16);
    // The two states differ audibly, so the rendering below tells which of them was used.
    const auto shaped = stateBlockFor (shapedSettings), other = stateBlockFor ({ { ParameterIds::lowGain, -5.0f } });
    file ("shaped.state").replaceWithData (shaped.getData(), shaped.getSize());
    file ("other.state").replaceWithData (other.getData(), other.getSize());

    // Repeating one option is allowed, but --bits and --float contradict each other, and a
    // repetition must not hide that. The run is refused, so the next one starts without an
    // out.wav.
    const auto result = run ({ "--bits", "16", "--bits=24", "--state", path ("other.state"), "--state", path ("shaped.state"),
                               "--float", "--float", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (result.exitCode, 2) << "--bits and --float together stay refused: " << result.err;

    // The same command line without --float: 24 bits and shaped.state come last, so they must win
    // over 16 bits and other.state.
    const auto repeated = run ({ "--bits", "16", "--bits=24", "--state", path ("other.state"), "--state", path ("shaped.state"),
                                 path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (repeated.exitCode, 0) << repeated.err;

    const auto out = readSoundFile (file ("out.wav"));
    EXPECT_EQ (out.bits, 24);
    const auto reference = renderReference (readSoundFile (file ("in.wav")).samples, 44100.0, &shaped, {});
    // One step of a 24-bit file. A 16-bit step is 256 times as large, so samples rounded to the
    // first --bits value would not fit in here.
    EXPECT_LE (maxDifference (out.samples, reference), 1.0f / (1 << 23));

    // The same rule for the batch options. The fixture's folder holds no "b" at this point, so the
    // run has to create it, and the output takes the input's name with the extension of the last
    // --format. For --jobs, the test shows only that repeating it is accepted.
    auto batch = run ({ "--jobs", "1", "--jobs", "2", "--format", "wav", "--format", "flac", "--output-dir", path ("a"), "--output-dir", path ("b"), path ("in.wav") });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (file ("b/in.flac").existsAsFile());
    // The folder named first must not even be created, so the tool may act on --output-dir only
    // after it has read the whole command line.
    EXPECT_FALSE (file ("a").exists());
}

TEST_F (RenderTool, HelpOrVersionThatCannotBeWrittenFails)
{
    for (const auto* option : { "--help", "--version" })
    {
        // Every write to /dev/full fails with "no space left". Output to it is normally buffered,
        // so the error may appear only at the flush, and a tool that does not check that would
        // exit with 0. In sh -c, the words after the script become $0 and $1, which keeps odd
        // characters in the path intact, and exec makes the exit status the tool's own.
        const auto result = runProcess ({ "sh", "-c", "exec \"$0\" \"$1\" >/dev/full", toolPath, option }, toolEnvironment);
        EXPECT_EQ (result.exitCode, 1) << option << ": " << result.err;
        // Searched for anywhere in stderr, not just at its start: this run bypasses runUnder,
        // which would have removed the framework's banner line.
        EXPECT_NE (result.err.find ("velmoraeq-render: cannot write "), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("No space left on device"), std::string::npos) << result.err;
    }
}

// The renderer's processor has no editor, so no user-interface code is linked in: it
// was three quarters of the program, mapped in at every start.
TEST_F (RenderTool, CarriesNoUserInterface)
{
    if (BuildKind::isSanitized())
        GTEST_SKIP() << "sanitizers keep every function of a file that the renderer uses alive";

    // --defined-only leaves out symbols that the program merely refers to, and --demangle gives
    // the C++ names that the patterns below expect.
    const auto symbols = runProcess ({ "nm", "--demangle", "--defined-only", toolPath });
    ASSERT_EQ (symbols.exitCode, 0) << symbols.err;

    // A line of nm is an address, a type letter and a name. T and t are functions in the code
    // section, W and w weak symbols, which is how inline functions and template instances usually
    // appear. The group captures the name with its parameter list.
    const std::regex function ("^[0-9a-f]+ [tTwW] (.*)$");
    // regex_match has to cover the whole name, so the class must stand at its start.
    // juce::Component::repaint() counts, while a function that merely takes a juce::Component& as
    // a parameter does not.
    const std::regex userInterface ("(GUIEditor|MyLookAndFeel|Meter|juce::Component|juce::Graphics|juce::LookAndFeel)::.*");
    std::vector<std::string> found;
    // A control for the search: it becomes true once a function that the renderer must contain has
    // been seen.
    bool processes = false;

    for (const auto& line : linesOf (symbols.out))
    {
        if (std::smatch match; std::regex_match (line, match, function))
        {
            processes = processes || match[1].str().rfind ("VelmoraEqAudioProcessor::processBlock(", 0) == 0;

            if (std::regex_match (match[1].str(), userInterface))
                found.push_back (match[1].str());
        }
    }

    // A stripped program gives nm nothing to list, and the check below would then pass without
    // having looked at anything.
    EXPECT_TRUE (processes) << "no symbols to check: is " << toolPath << " stripped?";
    // found.front() is valid here because the message is built only when the check fails, which
    // means that the list is not empty.
    EXPECT_TRUE (found.empty()) << found.size() << " user-interface functions, the first " << found.front();
}

TEST_F (RenderTool, ShowsProgressOnlyOnATerminal)
{
    // 40 s at a low rate: long enough for a progress line, quick to render.
    writeAudioFile (file ("long.wav"), Container::wav, makeSignal (2, 8000 * 40, 8000.0), 8000.0, 16);

    const auto piped = run ({ path ("long.wav"), path ("piped.wav") });
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (piped.err, "");

    // script(1) gives the tool a terminal as stdin, stdout and stderr.
    const auto command = toolPath + " '" + path ("long.wav") + "' '" + path ("tty.wav") + "'";
    // With -e, script returns the exit status of the command, without which the check below would
    // say nothing about the tool; -q drops its own messages, -c takes the command as one shell
    // string, hence the quotes around the paths, and /dev/null receives the recording. What the
    // tool writes to its terminal arrives on script's stdout, so the progress is looked for in out
    // and not in err.
    const auto onTerminal = runProcess ({ "script", "-qec", command, "/dev/null" });
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.out << onTerminal.err;
    // Blocks of a few thousand frames: some percentage about halfway, whichever a block ends on.
    EXPECT_TRUE (std::regex_search (onTerminal.out, std::regex ("rendering [4-5][0-9]%"))) << onTerminal.out;
    // The display must reach its end as well, and the frame count below shows that drawing it did
    // not cost the output any samples.
    EXPECT_NE (onTerminal.out.find ("rendering 100%"), std::string::npos) << onTerminal.out;
    EXPECT_EQ (readSoundFile (file ("tty.wav")).samples.getNumSamples(), 8000 * 40);
}

//==============================================================================
// Each bad run: exit status, the one line on stderr, and nothing written.
struct ErrorCase
{
    // Also the end of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> args; // "@x" is the test folder's file x
    // In the table below, 2 stands for a command line that is refused, 3 for an input, 4 for a
    // state file and 5 for an output that cannot be used.
    int exitCode;
    // A part of the expected line, not all of it, so the cases need not know the folder's path,
    // which differs from test to test.
    const char* message;
};

// GoogleTest finds this through the type's own namespace, so it has to stay next to ErrorCase.
void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Fills the folder with usable and unusable files, records its state and compares it again after
// the run. All cases share the same set of files, so a case can refer to any of them by name.
class RenderErrors : public RenderTool, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        // Must come first, since it creates the folder that file() and path() refer to. An ASSERT
        // that fails in here or in writeAudioFile leaves only that function, and the lines below
        // still run, but GoogleTest then skips the test body.
        RenderTool::SetUp();
        writeAudioFile (file ("stereo.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 16);
        writeAudioFile (file ("mono.wav"), Container::wav, makeSignal (1, 4410, 44100.0), 44100.0, 16);
        writeAudioFile (file ("six.wav"), Container::wav, makeSignal (6, 4410, 44100.0), 44100.0, 16);
        writeAudioFile (file ("three.flac"), Container::flac, makeSignal (3, 4410, 44100.0), 44100.0, 16);
        // The extension promises audio and the content does not, so the tool has to judge by the
        // content.
        file ("text.wav").replaceWithText ("this is not audio\n");
        file ("existing.wav").replaceWithText ("keep me");
        // Plausible settings as bare text, without the binary header that copyXmlToBinary puts in
        // front. It must be refused for the missing header, not read as XML.
        file ("plain.xml").replaceWithText ("<eqvts><PARAM id=\"lowGain\" value=\"6.0\"/></eqvts>");
        file ("empty.state").create();

        juce::MemoryBlock wrongRoot, brokenXml;
        // A well-formed state in every respect but the name of its root element, so the run gets
        // as far as the check of that name.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("otherplugin"), wrongRoot);
        file ("wrongroot.state").replaceWithData (wrongRoot.getData(), wrongRoot.getSize());
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("eqvts"), brokenXml);
        // copyXmlToBinary writes eight bytes of header, then the text, so index 8 is the opening
        // "<" and index 9 the character after it. The header stays intact, and the failure is left
        // to the XML parser.
        static_cast<char*> (brokenXml.getData())[9] = '!'; // "<!qvts/>"
        file ("broken.state").replaceWithData (brokenXml.getData(), brokenXml.getSize());

        // A Latin-1 byte inside an attribute: no UTF-8.
        juce::MemoryBlock latin1;
        juce::XmlElement root ("eqvts");
        root.createNewChildElement ("PARAM")->setAttribute ("id", "lowGainX");
        juce::AudioProcessor::copyXmlToBinary (root, latin1);
        // The text lies between the eight header bytes and one terminating zero, hence the offset
        // of 8 and the length less 9.
        const auto text = juce::String::createStringFromData (static_cast<const char*> (latin1.getData()) + 8, (int) latin1.getSize() - 9);
        // Adding 7 to the position of "lowGainX" gives its X, and 8 skips the header again. The
        // text is ASCII, so character positions equal byte positions. In UTF-8, 0xe9 opens a
        // sequence of three bytes, but the attribute's closing quote follows, which cannot
        // continue it.
        static_cast<char*> (latin1.getData())[8 + text.indexOf ("lowGainX") + 7] = (char) 0xe9;
        file ("latin1.state").replaceWithData (latin1.getData(), latin1.getSize());

        // Two more names for stereo.wav. The symbolic link can be resolved to its target, but the
        // hard link is an ordinary directory entry, so comparing paths does not reveal that it is
        // the same file.
        ASSERT_EQ (::symlink (path ("stereo.wav").c_str(), path ("link.wav").c_str()), 0);
        ASSERT_EQ (::link (path ("stereo.wav").c_str(), path ("hardlink.wav").c_str()), 0);
        ASSERT_TRUE (file ("folder.wav").createDirectory());

        // Last, so that the record includes all the files made above.
        before = snapshot();
    }

    // Turns the table's "@x" into a path in this test's folder, which does not exist yet when the
    // table is built. "@out.wav" becomes the folder's path plus "/out.wav", and
    // "--state=@stereo.wav" keeps its first eight characters and has the rest replaced. Other
    // arguments pass through unchanged.
    std::vector<std::string> expand (const std::vector<std::string>& args) const
    {
        std::vector<std::string> result;

        for (const auto& arg : args)
        {
            if (! arg.empty() && arg[0] == '@')
                result.push_back (path (arg.c_str() + 1));
            else if (arg.rfind ("--state=@", 0) == 0)
                result.push_back ("--state=" + path (arg.c_str() + 9));
            else
                result.push_back (arg);
        }

        return result;
    }

    // Name, size and content of every file, links included.
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto f = entry.getFile();
            // A folder gets a fixed marker because it has no text to load; a file's text is
            // reduced to a hash, which keeps the map small and a failure message readable.
            files[f.getFileName()] = f.isDirectory() ? juce::String ("<folder>") : juce::String (f.hashCode64()) + ":" + juce::String (f.loadFileAsString().hashCode64());
        }

        return files;
    }

    // Set at the end of SetUp and compared with a new snapshot once the tool has run.
    std::map<juce::String, juce::String> before;
};

TEST_P (RenderErrors, FailsWithOneClearLineAndTouchesNothing)
{
    const auto& c = GetParam();
    const auto result = run (expand (c.args));

    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
    // Errors belong on stderr, so a script that captures stdout does not take a message for a
    // result.
    EXPECT_EQ (result.out, "");
    ASSERT_FALSE (result.err.empty());
    // rfind with position 0 tests for a prefix. It holds in debug builds too, because run removes
    // the framework's banner line first.
    EXPECT_EQ (result.err.rfind ("velmoraeq-render: ", 0), 0u) << result.err;
    // One newline means one line that is properly ended: neither a second message nor a usage text
    // may follow it.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    // Comparing the whole maps catches an output that was started, a temporary file left over, an
    // input that was changed and an existing output that was lost.
    EXPECT_EQ (snapshot(), before);
}

// Grouped by what is wrong: command line, input, state, output. Some cases depend on details:
// after "--", "--float" is a file name and thus a missing input, and an option ending in "=" must
// not take the next argument as its value. The last case writes to /proc because no file can be
// created there, even by root, whom folder permissions would not stop.
const ErrorCase errorCases[] = {
    { "NoArguments", {}, 2, "needs an INPUT and an OUTPUT" },
    { "OneFile", { "@stereo.wav" }, 2, "needs an INPUT and an OUTPUT" },
    { "UnknownOption", { "--gain", "3", "@stereo.wav", "@out.wav" }, 2, "unknown option '--gain'" },
    { "SetWithoutValue", { "@stereo.wav", "@out.wav", "--set" }, 2, "--set needs a value" },
    { "SetWithoutEquals", { "--set", "lowGain", "@stereo.wav", "@out.wav" }, 2, "--set needs ID=VALUE" },
    { "UnknownParameter", { "--set", "volume=3", "@stereo.wav", "@out.wav" }, 2, "unknown parameter ID 'volume'; the IDs are lowGain, lowMS, lowFreq," },
    { "ParameterInWrongCase", { "--set", "lowgain=3", "@stereo.wav", "@out.wav" }, 2, "did you mean lowGain?" },
    { "GainAboveRange", { "--set", "lowGain=12.5", "@stereo.wav", "@out.wav" }, 2, "lowGain takes -12 to 12 dB" },
    { "FrequencyBelowRange", { "--set", "midHighFreq=2999", "@stereo.wav", "@out.wav" }, 2, "midHighFreq takes 3000 to 10000 Hz" },
    { "MidSideAboveRange", { "--set", "highMS=2", "@stereo.wav", "@out.wav" }, 2, "highMS takes 0 to 1" },
    { "ValueNotANumber", { "--set", "lowGain=3dB", "@stereo.wav", "@out.wav" }, 2, "is not a decimal number" },
    { "ValueNotFinite", { "--set", "lowGain=nan", "@stereo.wav", "@out.wav" }, 2, "is not a decimal number" },
    { "ValueInHexadecimal", { "--set", "lowGain=0x3", "@stereo.wav", "@out.wav" }, 2, "'0x3' for lowGain is not a decimal number" },
    { "ValueWithHexadecimalExponent", { "--set", "lowGain=0x1p2", "@stereo.wav", "@out.wav" }, 2, "is not a decimal number" },
    { "BitsInHexadecimal", { "--bits", "0x10", "@stereo.wav", "@out.wav" }, 2, "--bits takes a whole number (16, 24 or 32), not '0x10'" },
    { "EmptyStateName", { "--state=", "@stereo.wav", "@out.wav" }, 2, "--state= has no value; write --state=VALUE or --state VALUE" },
    { "EmptyValueThenAnArgument", { "--set=", "lowGain=3", "@stereo.wav", "@out.wav" }, 2, "--set= has no value" },
    { "EmptyBitsThenAnArgument", { "--bits=", "24", "@stereo.wav", "@out.wav" }, 2, "--bits= has no value" },
    { "EmptyOutputDirThenAnArgument", { "--output-dir=", "@folder.wav", "@stereo.wav" }, 2, "--output-dir= has no value" },
    { "OptionAfterTheEndOfOptions", { "--", "--float", "@out.wav" }, 3, "cannot read" },
    { "OutputExtensionUnknown", { "@stereo.wav", "@out.xyz" }, 2, "has no extension of a format velmoraeq-render writes; use one of .wav" },
    { "OutputWithoutExtension", { "@stereo.wav", "@out" }, 2, "has no extension of a format" },
    { "FloatInFlac", { "--float", "@stereo.wav", "@out.flac" }, 2, "FLAC output cannot hold 32-bit float samples; it holds 8/16/24-bit integer" },
    { "ThirtyTwoBitsInFlac", { "--bits", "32", "@stereo.wav", "@out.flac" }, 2, "FLAC output cannot hold 32-bit integer samples" },
    { "SampleFormatForLossyOutput", { "--bits", "16", "@stereo.wav", "@out.ogg" }, 2, "is Ogg Vorbis, which is lossy and takes no sample format" },
    { "BitsNotOffered", { "--bits", "20", "@stereo.wav", "@out.wav" }, 2, "--bits" },
    { "BitsAndFloat", { "--bits", "24", "--float", "@stereo.wav", "@out.wav" }, 2, "excludes" },
    { "FloatAndDouble", { "--double", "--float", "@stereo.wav", "@out.wav" }, 2, "excludes" },
    { "FormatWithoutOutputDir", { "--format", "flac", "@stereo.wav", "@out.wav" }, 2, "--format works only with --output-dir" },
    { "JobsWithoutOutputDir", { "--jobs", "2", "@stereo.wav", "@out.wav" }, 2, "--jobs works only with --output-dir" },
    { "ThreeFilesWithoutOutputDir", { "@stereo.wav", "@mono.wav", "@out.wav" }, 2, "needs an INPUT and an OUTPUT file, got 3" },
    { "InputMissing", { "@missing.wav", "@out.wav" }, 3, "no such file" },
    { "InputIsAFolder", { "@folder.wav", "@out.wav" }, 3, "is a folder" },
    { "InputNotAudio", { "@text.wav", "@out.wav" }, 3, "is not an audio file that velmoraeq-render can read" },
    { "InputSixChannels", { "@six.wav", "@out.wav" }, 3, "has 6 channels; velmoraeq-render takes mono or stereo files" },
    { "InputThreeChannelsFlac", { "@three.flac", "@out.flac" }, 3, "has 3 channels" },
    { "StateMissing", { "--state", "@none.state", "@stereo.wav", "@out.wav" }, 4, "does not exist" },
    { "StateEmpty", { "--state", "@empty.state", "@stereo.wav", "@out.wav" }, 4, "no state header" },
    { "StateIsPlainXml", { "--state", "@plain.xml", "@stereo.wav", "@out.wav" }, 4, "no state header" },
    { "StateIsAudio", { "--state=@stereo.wav", "@stereo.wav", "@out.wav" }, 4, "is not a VelmoraEQ state" },
    { "StateOfAnotherPlugin", { "--state", "@wrongroot.state", "@stereo.wav", "@out.wav" }, 4, "root element is <otherplugin>" },
    { "StateXmlBroken", { "--state", "@broken.state", "@stereo.wav", "@out.wav" }, 4, "its XML text is malformed" },
    { "StateTextNotUtf8", { "--state", "@latin1.state", "@stereo.wav", "@out.wav" }, 4, "its XML text is malformed" },
    { "StateFailureKeepsExistingOutput", { "--state", "@plain.xml", "@stereo.wav", "@existing.wav" }, 4, "no state header" },
    { "OutputIsInput", { "@stereo.wav", "@stereo.wav" }, 5, "is the input file itself" },
    { "OutputIsSymlinkToInput", { "@stereo.wav", "@link.wav" }, 5, "is the input file itself" },
    { "OutputIsHardLinkToInput", { "@hardlink.wav", "@stereo.wav" }, 5, "is the input file itself" },
    { "OutputIsAFolder", { "@stereo.wav", "@folder.wav" }, 5, "is a folder" },
    { "OutputFolderMissing", { "@stereo.wav", "@nowhere/out.wav" }, 5, "does not exist" },
    { "OutputFolderIsAFile", { "@stereo.wav", "@text.wav/out.wav" }, 5, "does not exist" },
    { "OpusAtARateItDoesNotTake", { "@stereo.wav", "@out.opus" }, 2, "is Ogg Opus, which cannot be written at 44100 Hz; its sample rates: 8000, 12000, 16000, 24000 or 48000 Hz" },
    { "OutputFolderNotWritable", { "@stereo.wav", "/proc/velmoraeq-out.wav" }, 5, "cannot write /proc/velmoraeq-out.wav" },
};

// ValuesIn takes the whole array, so a new row in the table is a new test without any change here.
INSTANTIATE_TEST_SUITE_P (BadRuns, RenderErrors, ::testing::ValuesIn (errorCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
