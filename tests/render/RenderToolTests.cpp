// Runs the built velmoraeq-render on files that the tests write with the framework's
// own writers, and compares what it writes with the processor's own rendering.

#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "Subprocess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

namespace
{
const std::string toolPath = VELMORAEQ_RENDER_PATH;

enum class Container { wav, aiff, flac };

std::unique_ptr<juce::AudioFormat> makeFormat (Container container)
{
    switch (container)
    {
        case Container::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case Container::flac: return std::make_unique<juce::FlacAudioFormat>();
        case Container::wav:  break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

// Tones on mid and side and a little noise: every band has something to shape,
// and peaks stay low enough that a +12 dB band does not clip.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, float level = 1.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (1234);
    const double tones[] = { 90.0, 1700.0, 6000.0, 14000.0 };

    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double value = 0.02 * (random.nextDouble() * 2.0 - 1.0);

            for (size_t t = 0; t < std::size (tones); ++t)
                value += 0.04 * std::sin (juce::MathConstants<double>::twoPi * tones[t] * i / sampleRate + (double) (channel * (int) (t + 1)));

            buffer.setSample (channel, i, level * (float) value);
        }
    }

    return buffer;
}

void writeAudioFile (const juce::File& file, Container container, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    file.deleteFile();
    auto format = makeFormat (container);
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << "cannot write " << file.getFullPathName();
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0;
    int bits = 0;
    bool isFloat = false;
    juce::String formatName;
};

AudioFile readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));

    AudioFile result;

    if (reader == nullptr)
        return result;

    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return result;
}

using Settings = std::vector<std::pair<const char*, float>>;

// The processor's own rendering, in blocks of another size than the tool's.
juce::AudioBuffer<float> renderReference (const juce::AudioBuffer<float>& input, double sampleRate,
                                          const juce::MemoryBlock* state, const Settings& settings)
{
    VelmoraEqAudioProcessor processor;

    if (state != nullptr)
        processor.setStateInformation (state->getData(), (int) state->getSize());

    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    constexpr int blockSize = 333;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (block, midi);
    }

    return output;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return worst;
}

// A non-flat setting with a band of each shape and both channels.
const Settings shapedSettings {
    { ParameterIds::lowGain, 9.0f },     { ParameterIds::lowFreq, 120.0f },
    { ParameterIds::midLowGain, -8.0f }, { ParameterIds::midLowFreq, 1700.0f }, { ParameterIds::midLowMS, 1.0f },
    { ParameterIds::midHighGain, 6.5f }, { ParameterIds::midHighFreq, 6000.0f },
    { ParameterIds::highGain, -10.0f },  { ParameterIds::highFreq, 14000.0f },  { ParameterIds::highMS, 1.0f },
};

std::vector<std::string> setArguments (const Settings& settings)
{
    std::vector<std::string> args;

    for (const auto& [id, value] : settings)
    {
        args.push_back ("--set");
        args.push_back (std::string (id) + "=" + juce::String (value).toStdString());
    }

    return args;
}

juce::MemoryBlock stateBlockFor (const Settings& settings)
{
    VelmoraEqAudioProcessor processor;

    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("velmoraeq-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    ProcessResult run (std::vector<std::string> args) const
    {
        args.insert (args.begin(), toolPath);
        auto result = runProcess (args);

        // Debug builds of the framework announce its version on stderr at start.
        const std::string banner = "JUCE v";
        if (result.err.rfind (banner, 0) == 0)
            result.err.erase (0, result.err.find ('\n') + 1);

        return result;
    }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // Everything in the folder, to show that a failed run left nothing behind.
    juce::StringArray folderContents() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::File folder;
};

//==============================================================================
struct FormatCase
{
    const char* name;
    Container container;
    const char* extension;
    int bits;
    double sampleRate;
};

// Test names carry the case's name; ctest lists this instead of the raw bytes.
void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

class RenderFormats : public RenderTool, public ::testing::WithParamInterface<FormatCase> {};

TEST_P (RenderFormats, OutputKeepsFormatDepthAndRateAndMatchesTheProcessor)
{
    const auto& c = GetParam();
    const auto input = file ((juce::String ("in") + c.extension).toRawUTF8());
    const auto output = file ((juce::String ("out") + c.extension).toRawUTF8());
    writeAudioFile (input, c.container, makeSignal (2, (int) (c.sampleRate * 0.75), c.sampleRate), c.sampleRate, c.bits);

    auto args = setArguments (shapedSettings);
    args.push_back (input.getFullPathName().toStdString());
    args.push_back (output.getFullPathName().toStdString());
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");

    const auto in = readAudioFile (input);
    const auto out = readAudioFile (output);
    ASSERT_EQ (out.samples.getNumChannels(), 2);
    ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
    EXPECT_EQ (out.formatName, in.formatName);
    EXPECT_EQ (out.bits, c.bits);
    EXPECT_EQ (out.isFloat, in.isFloat);
    EXPECT_EQ (out.sampleRate, c.sampleRate);

    // The reference starts from the samples the tool read, so only the output's quantisation differs.
    const auto reference = renderReference (in.samples, c.sampleRate, nullptr, shapedSettings);
    const auto tolerance = in.isFloat ? 0.0f : 2.0f / (float) (1 << (c.bits - 1));
    EXPECT_LE (maxDifference (out.samples, reference), tolerance);

    // And the equaliser did shape the sound, far beyond that tolerance.
    EXPECT_GT (maxDifference (out.samples, in.samples), 0.02f);
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderFormats,
    ::testing::Values (FormatCase { "Wav16At44k", Container::wav, ".wav", 16, 44100.0 },
                       FormatCase { "Wav24At48k", Container::wav, ".wav", 24, 48000.0 },
                       FormatCase { "WavFloatAt96k", Container::wav, ".wav", 32, 96000.0 },
                       FormatCase { "Wav8At44k", Container::wav, ".wav", 8, 44100.0 },
                       FormatCase { "Aiff16At44k", Container::aiff, ".aiff", 16, 44100.0 },
                       FormatCase { "Aiff24At88k", Container::aiff, ".aif", 24, 88200.0 },
                       FormatCase { "Flac16At48k", Container::flac, ".flac", 16, 48000.0 },
                       FormatCase { "Flac24At44k", Container::flac, ".flac", 24, 44100.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (RenderTool, FloatOptionWritesFloatWavThatKeepsPeaksAboveFullScale)
{
    writeAudioFile (file ("in.flac"), Container::flac, makeSignal (2, 44100, 44100.0, 12.0f), 44100.0, 24);
    const Settings boost { { ParameterIds::lowGain, 12.0f }, { ParameterIds::lowFreq, 90.0f } };

    auto args = setArguments (boost);
    args.insert (args.end(), { "--float", path ("in.flac"), path ("out.wav") });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "") << "no clipping warning for float output";

    const auto in = readAudioFile (file ("in.flac"));
    const auto out = readAudioFile (file ("out.wav"));
    EXPECT_EQ (out.formatName, "WAV file");
    EXPECT_TRUE (out.isFloat);
    EXPECT_EQ (out.bits, 32);
    EXPECT_GT (out.samples.getMagnitude (0, out.samples.getNumSamples()), 1.0f);
    EXPECT_EQ (maxDifference (out.samples, renderReference (in.samples, 44100.0, nullptr, boost)), 0.0f);
}

TEST_F (RenderTool, IntegerOutputThatClipsSaysSoAndStillWrites)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 44100, 44100.0, 12.0f), 44100.0, 16);
    const auto result = run ({ "--set", "lowGain=12", "--set", "lowFreq=90", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.err.find ("clipped"), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("--float"), std::string::npos) << result.err;
    EXPECT_EQ (readAudioFile (file ("out.wav")).samples.getNumSamples(), 44100);
}

TEST_F (RenderTool, StateFileFromTheProcessorRendersLikeTheSameSettings)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 48000, 48000.0), 48000.0, 32);
    file ("shaped.state").replaceWithData (stateBlockFor (shapedSettings).getData(), stateBlockFor (shapedSettings).getSize());

    const auto viaState = run ({ "--state", path ("shaped.state"), path ("in.wav"), path ("state.wav") });
    ASSERT_EQ (viaState.exitCode, 0) << viaState.err;

    auto args = setArguments (shapedSettings);
    args.insert (args.end(), { path ("in.wav"), path ("set.wav") });
    ASSERT_EQ (run (args).exitCode, 0);

    const auto in = readAudioFile (file ("in.wav"));
    const auto fromState = readAudioFile (file ("state.wav")).samples;
    EXPECT_EQ (maxDifference (fromState, readAudioFile (file ("set.wav")).samples), 0.0f);
    const auto block = stateBlockFor (shapedSettings);
    EXPECT_EQ (maxDifference (fromState, renderReference (in.samples, 48000.0, &block, {})), 0.0f);
    EXPECT_GT (maxDifference (fromState, in.samples), 0.02f);
}

TEST_F (RenderTool, SetOverridesTheStateFileWhateverTheOrderOnTheCommandLine)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 44100, 44100.0), 44100.0, 32);
    const auto block = stateBlockFor (shapedSettings);
    file ("shaped.state").replaceWithData (block.getData(), block.getSize());

    const auto result = run ({ "--set", "midLowGain=3", "--set=highMS=0", "--state=" + path ("shaped.state"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto in = readAudioFile (file ("in.wav"));
    const auto expected = renderReference (in.samples, 44100.0, &block, { { ParameterIds::midLowGain, 3.0f }, { ParameterIds::highMS, 0.0f } });
    EXPECT_EQ (maxDifference (readAudioFile (file ("out.wav")).samples, expected), 0.0f);
    EXPECT_GT (maxDifference (readAudioFile (file ("out.wav")).samples, renderReference (in.samples, 44100.0, &block, {})), 1e-3f);
}

TEST_F (RenderTool, DefaultsPassTheSoundThrough)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 44100, 44100.0), 44100.0, 24);
    const auto result = run ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_LE (maxDifference (readAudioFile (file ("out.wav")).samples, readAudioFile (file ("in.wav")).samples), 2.0f / (1 << 23));
}

TEST_F (RenderTool, ReplacesAnExistingOutputAndLeavesNoTemporaryFile)
{
    writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 22050, 44100.0), 44100.0, 16);
    file ("out.wav").replaceWithText ("old contents");
    ASSERT_EQ (run ({ "--set", "lowGain=4", path ("in.wav"), path ("out.wav") }).exitCode, 0);

    EXPECT_EQ (readAudioFile (file ("out.wav")).samples.getNumSamples(), 22050);
    EXPECT_EQ (folderContents(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, HelpDocumentsEveryOptionIdAndExitStatus)
{
    const auto result = run ({ "--help" });
    ASSERT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");

    for (const auto* word : { "--state", "--set", "--float", "--help", "--version", "INPUT", "OUTPUT", "Exit status", "Save current state" })
        EXPECT_NE (result.out.find (word), std::string::npos) << word;

    for (const auto& parameter : ParameterIds::parameterTable)
        EXPECT_NE (result.out.find (parameter.id), std::string::npos) << parameter.id;

    for (int code = 0; code <= 5; ++code)
        EXPECT_NE (result.out.find ("  " + std::to_string (code) + "  "), std::string::npos) << "exit code " << code;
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
    const auto onTerminal = runProcess ({ "script", "-qec", command, "/dev/null" });
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.out << onTerminal.err;
    EXPECT_NE (onTerminal.out.find ("rendering 50%"), std::string::npos) << onTerminal.out;
    EXPECT_NE (onTerminal.out.find ("rendering 100%"), std::string::npos) << onTerminal.out;
    EXPECT_EQ (readAudioFile (file ("tty.wav")).samples.getNumSamples(), 8000 * 40);
}

//==============================================================================
// Each bad run: exit status, the one line on stderr, and nothing written.
struct ErrorCase
{
    const char* name;
    std::vector<std::string> args; // "@x" is the test folder's file x
    int exitCode;
    const char* message;
};

void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderErrors : public RenderTool, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        writeAudioFile (file ("stereo.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 16);
        writeAudioFile (file ("mono.wav"), Container::wav, makeSignal (1, 4410, 44100.0), 44100.0, 16);
        writeAudioFile (file ("six.wav"), Container::wav, makeSignal (6, 4410, 44100.0), 44100.0, 16);
        writeAudioFile (file ("mono.flac"), Container::flac, makeSignal (1, 4410, 44100.0), 44100.0, 16);
        file ("text.wav").replaceWithText ("this is not audio\n");
        file ("existing.wav").replaceWithText ("keep me");
        file ("plain.xml").replaceWithText ("<eqvts><PARAM id=\"lowGain\" value=\"6.0\"/></eqvts>");
        file ("empty.state").create();

        juce::MemoryBlock wrongRoot, brokenXml;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("otherplugin"), wrongRoot);
        file ("wrongroot.state").replaceWithData (wrongRoot.getData(), wrongRoot.getSize());
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("eqvts"), brokenXml);
        static_cast<char*> (brokenXml.getData())[9] = '!'; // "<!qvts/>"
        file ("broken.state").replaceWithData (brokenXml.getData(), brokenXml.getSize());

        // A Latin-1 byte inside an attribute: no UTF-8.
        juce::MemoryBlock latin1;
        juce::XmlElement root ("eqvts");
        root.createNewChildElement ("PARAM")->setAttribute ("id", "lowGainX");
        juce::AudioProcessor::copyXmlToBinary (root, latin1);
        const auto text = juce::String::createStringFromData (static_cast<const char*> (latin1.getData()) + 8, (int) latin1.getSize() - 9);
        static_cast<char*> (latin1.getData())[8 + text.indexOf ("lowGainX") + 7] = (char) 0xe9;
        file ("latin1.state").replaceWithData (latin1.getData(), latin1.getSize());

        ASSERT_EQ (::symlink (path ("stereo.wav").c_str(), path ("link.wav").c_str()), 0);
        ASSERT_EQ (::link (path ("stereo.wav").c_str(), path ("hardlink.wav").c_str()), 0);
        ASSERT_TRUE (file ("folder.wav").createDirectory());

        before = snapshot();
    }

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
            files[f.getFileName()] = f.isDirectory() ? juce::String ("<folder>") : juce::String (f.hashCode64()) + ":" + juce::String (f.loadFileAsString().hashCode64());
        }

        return files;
    }

    std::map<juce::String, juce::String> before;
};

TEST_P (RenderErrors, FailsWithOneClearLineAndTouchesNothing)
{
    const auto& c = GetParam();
    const auto result = run (expand (c.args));

    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ (result.out, "");
    ASSERT_FALSE (result.err.empty());
    EXPECT_EQ (result.err.rfind ("velmoraeq-render: ", 0), 0u) << result.err;
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    EXPECT_EQ (snapshot(), before);
}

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
    { "ValueNotANumber", { "--set", "lowGain=3dB", "@stereo.wav", "@out.wav" }, 2, "is not a number" },
    { "ValueNotFinite", { "--set", "lowGain=nan", "@stereo.wav", "@out.wav" }, 2, "is not a number" },
    { "OutputExtensionOfOtherFormat", { "@stereo.wav", "@out.flac" }, 2, "would be a WAV file" },
    { "FloatOutputNeedsWavName", { "--float", "@stereo.wav", "@out.aiff" }, 2, "would be a WAV file" },
    { "InputMissing", { "@missing.wav", "@out.wav" }, 3, "no such file" },
    { "InputIsAFolder", { "@folder.wav", "@out.wav" }, 3, "is a folder" },
    { "InputNotAudio", { "@text.wav", "@out.wav" }, 3, "is not a WAV, AIFF or FLAC audio file" },
    { "InputMono", { "@mono.wav", "@out.wav" }, 3, "is mono; VelmoraEQ needs a stereo file" },
    { "InputMonoFlac", { "@mono.flac", "@out.flac" }, 3, "is mono" },
    { "InputSixChannels", { "@six.wav", "@out.wav" }, 3, "has 6 channels; VelmoraEQ needs exactly 2" },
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
    { "OutputFolderNotWritable", { "@stereo.wav", "/proc/velmoraeq-out.wav" }, 5, "cannot write /proc/velmoraeq-out.wav" },
};

INSTANTIATE_TEST_SUITE_P (BadRuns, RenderErrors, ::testing::ValuesIn (errorCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Files that the framework reads but does not write: made here byte by byte.
juce::MemoryBlock makeIntegerAiff (const juce::AudioBuffer<float>& signal, int bits)
{
    juce::MemoryOutputStream out;
    const auto numSamples = signal.getNumSamples();
    const auto dataBytes = numSamples * 2 * bits / 8;
    const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 80-bit extended

    out.write ("FORM", 4); out.writeIntBigEndian (4 + 8 + 18 + 8 + 8 + dataBytes); out.write ("AIFF", 4);
    out.write ("COMM", 4); out.writeIntBigEndian (18); out.writeShortBigEndian (2);
    out.writeIntBigEndian (numSamples); out.writeShortBigEndian ((short) bits); out.write (rate44100, 10);
    out.write ("SSND", 4); out.writeIntBigEndian (8 + dataBytes); out.writeIntBigEndian (0); out.writeIntBigEndian (0);

    for (int i = 0; i < numSamples; ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (bits == 64)
                out.writeInt64BigEndian ((juce::int64) std::llround (signal.getSample (channel, i) * 9.2e18));
            else
                out.writeIntBigEndian ((int) std::lround (signal.getSample (channel, i) * 2147483647.0));

    return out.getMemoryBlock();
}

juce::MemoryBlock makeDoubleWav (const juce::AudioBuffer<float>& signal)
{
    juce::MemoryOutputStream out;
    const auto numSamples = signal.getNumSamples();
    const auto dataBytes = numSamples * 2 * 8;

    out.write ("RIFF", 4); out.writeInt (36 + dataBytes); out.write ("WAVE", 4);
    out.write ("fmt ", 4); out.writeInt (16); out.writeShort (3); out.writeShort (2);
    out.writeInt (44100); out.writeInt (44100 * 16); out.writeShort (16); out.writeShort (64);
    out.write ("data", 4); out.writeInt (dataBytes);

    for (int i = 0; i < numSamples; ++i)
        for (int channel = 0; channel < 2; ++channel)
            out.writeDouble ((double) signal.getSample (channel, i));

    return out.getMemoryBlock();
}

TEST_F (RenderTool, DepthTheFormatCannotWriteAsksForFloatOption)
{
    const auto aiff = makeIntegerAiff (makeSignal (2, 4410, 44100.0), 32);
    file ("in.aiff").replaceWithData (aiff.getData(), aiff.getSize());
    const auto in = readAudioFile (file ("in.aiff"));
    ASSERT_EQ (in.bits, 32);
    ASSERT_GT (in.samples.getMagnitude (0, in.samples.getNumSamples()), 0.05f);

    const auto refused = run ({ "--set", "lowGain=6", path ("in.aiff"), path ("out.aiff") });
    EXPECT_EQ (refused.exitCode, 5) << refused.err;
    EXPECT_NE (refused.err.find ("32-bit samples, which AIFF output cannot hold; use --float"), std::string::npos) << refused.err;
    EXPECT_FALSE (file ("out.aiff").exists());

    const auto converted = run ({ "--float", "--set", "lowGain=6", path ("in.aiff"), path ("out.wav") });
    ASSERT_EQ (converted.exitCode, 0) << converted.err;
    const auto expected = renderReference (in.samples, 44100.0, nullptr, { { ParameterIds::lowGain, 6.0f } });
    EXPECT_EQ (maxDifference (readAudioFile (file ("out.wav")).samples, expected), 0.0f);
}

TEST_F (RenderTool, SixtyFourBitInputIsRefusedInsteadOfRenderedAsSilence)
{
    // The WAV reader refuses such a file; the AIFF reader opens it but would read silence.
    const auto wav = makeDoubleWav (makeSignal (2, 4410, 44100.0));
    file ("in.wav").replaceWithData (wav.getData(), wav.getSize());
    const auto aiff = makeIntegerAiff (makeSignal (2, 4410, 44100.0), 64);
    file ("in.aiff").replaceWithData (aiff.getData(), aiff.getSize());

    const std::pair<const char*, const char*> cases[] = { { "in.wav", "is a WAV file whose samples cannot be read" },
                                                          { "in.aiff", "has 64-bit samples, which cannot be read" } };

    for (const auto& [name, message] : cases)
    {
        for (const auto* option : { "--float", "--set=lowGain=0" })
        {
            const auto result = run ({ option, path (name), path ("out.wav") });
            EXPECT_EQ (result.exitCode, 3) << result.err;
            EXPECT_NE (result.err.find (message), std::string::npos) << result.err;
            EXPECT_FALSE (file ("out.wav").exists());
        }
    }
}
} // namespace
