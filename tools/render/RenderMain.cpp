// velmoraeq-render: runs a stereo audio file through VelmoraEQ's own processor
// (the same processBlock as the application and the plug-ins) and writes the result.

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Exit codes, documented in --help and the README.
enum ExitCode
{
    exitOk = 0,
    exitRenderFailed = 1, // reading or writing failed part-way
    exitUsage = 2,        // command line, parameter ID or value
    exitBadInput = 3,     // input missing, unreadable, not audio, not stereo
    exitBadState = 4,     // state file unreadable or not a VelmoraEQ state
    exitBadOutput = 5     // output would replace the input, or cannot be written
};

constexpr const char* toolName = "velmoraeq-render";

// A failure that ends the run: one line on stderr and an exit code.
struct Failure
{
    int exitCode;
    juce::String message;
};

const char* const usageText =
    "Usage: velmoraeq-render [--state FILE] [--set ID=VALUE ...] [--float] INPUT OUTPUT\n"
    "\n"
    "Runs a stereo WAV, AIFF or FLAC file through the VelmoraEQ equaliser at the\n"
    "file's own sample rate and writes the result to OUTPUT, in the input's format\n"
    "and bit depth unless --float is given.\n"
    "\n"
    "Options:\n"
    "  --state FILE      start from a state file, as written by the application's\n"
    "                    Options > Save current state...\n"
    "  --set ID=VALUE    set one parameter by its ID, after --state; may be repeated.\n"
    "                    IDs and ranges:\n"
    "                      lowGain, midLowGain, midHighGain, highGain   -12 to 12 (dB)\n"
    "                      lowMS, midLowMS, midHighMS, highMS           0 to 1 (1 = side,\n"
    "                                                                   below 1 = mid)\n"
    "                      lowFreq       20 to 200 (Hz)\n"
    "                      midLowFreq    200 to 3000 (Hz)\n"
    "                      midHighFreq   3000 to 10000 (Hz)\n"
    "                      highFreq      10000 to 20000 (Hz)\n"
    "                    Parameters not set keep the state file's value, or their\n"
    "                    default (0 dB, mid, 110/1600/6500/15000 Hz).\n"
    "  --float           write a 32-bit floating-point WAV file instead (no clipping)\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "OUTPUT must end in an extension of the format written (.wav, .aif/.aiff,\n"
    ".flac), must not be INPUT itself (nor a link to it) and is replaced only once\n"
    "the whole file has been written. 32-bit WAV files are written as floating point.\n"
    "Files longer than 30 seconds show a progress line when stderr is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  rendered\n"
    "  1  reading or writing failed part-way (OUTPUT is left as it was)\n"
    "  2  bad command line, unknown parameter ID or value out of range\n"
    "  3  INPUT cannot be read, is not WAV/AIFF/FLAC, or is not stereo\n"
    "  4  the state file cannot be read or is not a VelmoraEQ state\n"
    "  5  OUTPUT would replace INPUT, or cannot be written\n";

struct Options
{
    juce::File input, output;
    std::optional<juce::File> stateFile;
    std::vector<std::pair<juce::String, float>> settings; // in command-line order
    bool writeFloat = false;
};

juce::File fileFromArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

const ParameterIds::ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& row : ParameterIds::parameterTable)
        if (id == row.id)
            return &row;

    return nullptr;
}

juce::String unitOf (const juce::String& id)
{
    if (id.endsWith ("Gain")) return " dB";
    if (id.endsWith ("Freq")) return " Hz";

    return " (1 = side)";
}

juce::String describeRange (const ParameterIds::ParameterSpec& row)
{
    // Every range end is a whole number.
    return juce::String ((int) row.minimum) + " to " + juce::String ((int) row.maximum) + unitOf (row.id);
}

std::pair<juce::String, float> parseSetting (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');

    if (equals <= 0)
        throw Failure { exitUsage, "--set needs ID=VALUE, got '" + text + "'" };

    const auto id = text.substring (0, equals).trim();
    const auto valueText = text.substring (equals + 1).trim();
    const auto* row = findParameter (id);

    if (row == nullptr)
    {
        juce::StringArray ids;

        for (const auto& candidate : ParameterIds::parameterTable)
        {
            if (id.equalsIgnoreCase (candidate.id))
                throw Failure { exitUsage, "unknown parameter ID '" + id + "' (IDs are case-sensitive: did you mean " + candidate.id + "?)" };

            ids.add (candidate.id);
        }

        throw Failure { exitUsage, "unknown parameter ID '" + id + "'; the IDs are " + ids.joinIntoString (", ") };
    }

    // Whole text must be a finite number: "3dB" or "" are mistakes, not 3 and 0.
    const auto utf8 = valueText.toStdString();
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    if (utf8.empty() || end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        throw Failure { exitUsage, "value '" + valueText + "' for " + id + " is not a number; " + id + " takes " + describeRange (*row) };

    if (value < row->minimum || value > row->maximum)
        throw Failure { exitUsage, "value " + valueText + " for " + id + " is out of range; " + id + " takes " + describeRange (*row) };

    return { id, (float) value };
}

// Returns nothing when the run should stop at once with success (--help, --version).
std::optional<Options> parseCommandLine (int argc, char** argv)
{
    Options options;
    juce::StringArray positional;
    bool optionsEnded = false;

    const auto needValue = [&] (int& i, const juce::String& option) -> juce::String
    {
        if (i + 1 >= argc)
            throw Failure { exitUsage, option + " needs a value (see --help)" };

        return juce::String::fromUTF8 (argv[++i]);
    };

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);

        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "-h" || arg == "--help")
        {
            std::cout << usageText;
            return std::nullopt;
        }
        else if (arg == "--version")
        {
            std::cout << toolName << " " << VELMORAEQ_VERSION << "\n";
            return std::nullopt;
        }
        else if (arg == "--float")
        {
            options.writeFloat = true;
        }
        else if (arg == "--state" || arg.startsWith ("--state="))
        {
            if (options.stateFile.has_value())
                throw Failure { exitUsage, "--state given twice" };

            const auto path = arg == "--state" ? needValue (i, arg) : arg.fromFirstOccurrenceOf ("=", false, false);

            if (path.isEmpty())
                throw Failure { exitUsage, "--state needs a file name" };

            options.stateFile = fileFromArgument (path);
        }
        else if (arg == "--set" || arg.startsWith ("--set="))
        {
            options.settings.push_back (parseSetting (arg == "--set" ? needValue (i, arg) : arg.fromFirstOccurrenceOf ("=", false, false)));
        }
        else
        {
            throw Failure { exitUsage, "unknown option '" + arg + "' (see --help)" };
        }
    }

    if (positional.size() != 2)
        throw Failure { exitUsage, "needs an INPUT and an OUTPUT file, got " + juce::String (positional.size()) + " file name(s) (see --help)" };

    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return options;
}

//==============================================================================
// Checks the state file itself: the processor ignores a block that is no state
// without a word, which on the command line would silently render flat.
juce::MemoryBlock readStateFile (const juce::File& file)
{
    const auto name = file.getFullPathName();

    if (file.isDirectory())
        throw Failure { exitBadState, "state file " + name + " is a folder" };

    if (! file.existsAsFile())
        throw Failure { exitBadState, "state file " + name + " does not exist" };

    juce::MemoryBlock block;

    if (! file.loadFileAsData (block))
        throw Failure { exitBadState, "cannot read state file " + name };

    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = (int) block.getSize();
    const auto notAState = "state file " + name + " is not a VelmoraEQ state (save one with Options > Save current state...)";

    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u || (int) juce::ByteOrder::littleEndianInt (bytes + 4) <= 0)
        throw Failure { exitBadState, notAState + ": no state header" };

    if (! StateBlock::hasValidText (bytes, size))
        throw Failure { exitBadState, notAState + ": its XML text is malformed" };

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, size);

    if (xml == nullptr)
        throw Failure { exitBadState, notAState + ": its XML text is malformed" };

    if (! xml->getTagName().equalsIgnoreCase ("eqvts"))
        throw Failure { exitBadState, notAState + ": its root element is <" + xml->getTagName() + ">, not <eqvts>" };

    return block;
}

void applySettings (VelmoraEqAudioProcessor& processor, const Options& options)
{
    if (options.stateFile.has_value())
    {
        const auto block = readStateFile (*options.stateFile);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The same path as a host or a knob: the parameter, then the processor's listener.
    for (const auto& [id, value] : options.settings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

//==============================================================================
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};

    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

juce::AudioFormat* findFormatOf (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader)
{
    for (auto* format : formats)
        if (format->getFormatName() == reader.getFormatName())
            return format;

    return nullptr;
}

juce::String formatShortName (const juce::AudioFormat& format)
{
    return format.getFormatName().upToFirstOccurrenceOf (" ", false, false);
}

//==============================================================================
// The temporary output, removed on failure and on Ctrl-C, renamed over OUTPUT on success.
char pendingTemporaryPath[4096] = {};

extern "C" void removePendingTemporaryAndExit (int signalNumber)
{
    if (pendingTemporaryPath[0] != 0)
        ::unlink (pendingTemporaryPath);

    ::_exit (128 + signalNumber);
}

class TemporaryOutput
{
public:
    explicit TemporaryOutput (const juce::File& targetFile)
        : target (targetFile)
    {
        auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();
        const auto fd = ::mkstemp (pattern.data());

        if (fd < 0)
            throw Failure { exitBadOutput, "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)) };

        // mkstemp makes a private file; give the result the mode a new file (or the replaced one) would have.
        struct stat existing {};
        mode_t mode;

        if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
        {
            mode = existing.st_mode & 07777;
        }
        else
        {
            const auto mask = ::umask (0);
            ::umask (mask);
            mode = 0666 & ~mask;
        }

        ::fchmod (fd, mode);
        ::close (fd);

        file = juce::File (juce::String::fromUTF8 (pattern.c_str()));
        std::strncpy (pendingTemporaryPath, pattern.c_str(), sizeof (pendingTemporaryPath) - 1);
    }

    ~TemporaryOutput()
    {
        if (! committed)
            file.deleteFile();

        pendingTemporaryPath[0] = 0;
    }

    const juce::File& getFile() const noexcept { return file; }

    void commit()
    {
        if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            throw Failure { exitRenderFailed, "cannot replace " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)) };

        committed = true;
    }

private:
    juce::File target, file;
    bool committed = false;
};

//==============================================================================
class Progress
{
public:
    explicit Progress (juce::int64 totalSamples, double sampleRate)
        // Only worth a line on a terminal, and only for files that take a moment.
        : enabled (::isatty (STDERR_FILENO) == 1 && totalSamples > (juce::int64) (sampleRate * 30.0)),
          total (totalSamples)
    {
    }

    void update (juce::int64 done)
    {
        if (! enabled)
            return;

        const auto percent = (int) (100 * done / total);

        if (percent != lastPercent)
        {
            lastPercent = percent;
            std::cerr << "\r" << toolName << ": rendering " << percent << "%" << std::flush;
        }
    }

    void finish()
    {
        if (enabled && lastPercent >= 0)
            std::cerr << "\r\033[K" << std::flush;
    }

private:
    bool enabled;
    juce::int64 total;
    int lastPercent = -1;
};

//==============================================================================
int render (const Options& options)
{
    const auto inputName = options.input.getFullPathName();
    const auto outputName = options.output.getFullPathName();

    // Input first: nothing is written unless it can be rendered.
    if (options.input.isDirectory())
        throw Failure { exitBadInput, "cannot read " + inputName + ": it is a folder" };

    if (! options.input.existsAsFile())
        throw Failure { exitBadInput, "cannot read " + inputName + ": no such file" };

    if (::access (inputName.toRawUTF8(), R_OK) != 0)
        throw Failure { exitBadInput, "cannot read " + inputName + ": " + juce::String (std::strerror (errno)) };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // By content, not by name: a WAV file called .dat is still read.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (options.input)));

    if (reader == nullptr)
    {
        // A known container that the readers refused holds samples they cannot decode.
        char header[12] = {};
        juce::FileInputStream (options.input).read (header, sizeof (header));
        const auto container = std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0 ? "WAV"
                             : std::memcmp (header, "FORM", 4) == 0 && std::memcmp (header + 8, "AIF", 3) == 0  ? "AIFF"
                             : std::memcmp (header, "fLaC", 4) == 0                                             ? "FLAC"
                                                                                                                : nullptr;
        if (container != nullptr)
            throw Failure { exitBadInput, inputName + " is a " + container + " file whose samples cannot be read (only 8/16/24/32-bit PCM and 32-bit float are); convert it first, e.g. sox in.wav -b 24 out.wav" };

        throw Failure { exitBadInput, inputName + " is not a WAV, AIFF or FLAC audio file" };
    }

    if (reader->numChannels == 1)
        throw Failure { exitBadInput, inputName + " is mono; VelmoraEQ needs a stereo file (make one first, e.g. sox in.wav -c 2 stereo.wav)" };

    if (reader->numChannels != 2)
        throw Failure { exitBadInput, inputName + " has " + juce::String (reader->numChannels)
                                          + " channels; VelmoraEQ needs exactly 2 (take a stereo pair first, e.g. sox in.wav pair.wav remix 1 2)" };

    // The framework's readers stop at 32 bits and would hand back silence.
    if (reader->bitsPerSample > 32)
        throw Failure { exitBadInput, inputName + " has " + juce::String (reader->bitsPerSample)
                                          + "-bit samples, which cannot be read; convert it to 32-bit float first (e.g. sox in.wav -e floating-point -b 32 out.wav)" };

    auto* inputFormat = findFormatOf (formats, *reader);
    jassert (inputFormat != nullptr);

    juce::WavAudioFormat floatWav;
    auto* outputFormat = options.writeFloat ? static_cast<juce::AudioFormat*> (&floatWav) : inputFormat;
    const auto bitsPerSample = options.writeFloat ? 32 : (int) reader->bitsPerSample;

    // 32-bit WAV is the one floating-point form the writers make.
    const auto keepsSamples = options.writeFloat
                           || (reader->usesFloatingPointData ? (inputFormat->getFormatName() == floatWav.getFormatName() && bitsPerSample == 32)
                                                             : outputFormat->getPossibleBitDepths().contains (bitsPerSample));

    if (! keepsSamples)
        throw Failure { exitBadOutput, inputName + " has " + juce::String (bitsPerSample) + "-bit" + (reader->usesFloatingPointData ? " floating-point" : "")
                                           + " samples, which " + formatShortName (*outputFormat) + " output cannot hold; use --float" };

    // The name must say what the file is.
    if (! outputFormat->getFileExtensions().contains (options.output.getFileExtension(), true))
        throw Failure { exitUsage, "OUTPUT " + outputName + " would be a " + formatShortName (*outputFormat) + " file; give it one of the extensions "
                                       + outputFormat->getFileExtensions().joinIntoString (", ") };

    if (options.output.isDirectory())
        throw Failure { exitBadOutput, "cannot write " + outputName + ": it is a folder" };

    if (isSameFile (options.input, options.output))
        throw Failure { exitBadOutput, "OUTPUT " + outputName + " is the input file itself; choose another name" };

    if (! options.output.getParentDirectory().isDirectory())
        throw Failure { exitBadOutput, "cannot write " + outputName + ": folder " + options.output.getParentDirectory().getFullPathName() + " does not exist" };

    // Parameters before the output exists: a bad state file leaves nothing behind.
    VelmoraEqAudioProcessor processor;
    applySettings (processor, options);

    TemporaryOutput temporary (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! stream->openedOk())
            throw Failure { exitBadOutput, "cannot write " + outputName + ": " + stream->getStatus().getErrorMessage() };

        const auto metadata = outputFormat == inputFormat ? reader->metadataValues : juce::StringPairArray();
        const auto qualityOptions = outputFormat->getQualityOptions();
        // FLAC: its usual compression level 5; other formats have no choice.
        const auto quality = qualityOptions.size() > 5 ? 5 : 0;

        writer.reset (outputFormat->createWriterFor (stream.get(), reader->sampleRate, 2, bitsPerSample, metadata, quality));

        if (writer == nullptr)
            throw Failure { exitBadOutput, "cannot write " + outputName + " as " + juce::String (bitsPerSample) + "-bit " + formatShortName (*outputFormat) };

        stream.release(); // the writer owns it now
    }

    constexpr int blockSize = 1024;
    const auto sampleRate = reader->sampleRate;
    const auto totalSamples = reader->lengthInSamples;

    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Progress progress (totalSamples, sampleRate);
    juce::int64 clippedSamples = 0;
    const auto clips = ! writer->isFloatingPoint();

    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        const auto numSamples = (int) std::min<juce::int64> (blockSize, totalSamples - position);
        buffer.setSize (2, numSamples, false, false, true);

        if (! reader->read (&buffer, 0, numSamples, position, true, true))
            throw Failure { exitRenderFailed, "reading " + inputName + " failed at sample " + juce::String (position) };

        processor.processBlock (buffer, midi);

        if (clips)
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < numSamples; ++i)
                    clippedSamples += (std::abs (buffer.getSample (channel, i)) > 1.0f) ? 1 : 0;

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            throw Failure { exitRenderFailed, "writing " + outputName + " failed (disk full?)" };

        progress.update (position + numSamples);
    }

    processor.releaseResources();
    progress.finish();

    // Closing flushes the stream, whose errors go unreported: read the result back
    // before it takes OUTPUT's place.
    writer.reset();

    const std::unique_ptr<juce::AudioFormatReader> check (formats.createReaderFor (std::make_unique<juce::FileInputStream> (temporary.getFile())));

    if (check == nullptr || check->numChannels != 2 || check->lengthInSamples != totalSamples)
        throw Failure { exitRenderFailed, "writing " + outputName + " failed (disk full?)" };

    temporary.commit();

    if (clippedSamples > 0)
        std::cerr << toolName << ": warning: " << clippedSamples << " samples went past full scale and were clipped; --float keeps them\n";

    return exitOk;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGINT, removePendingTemporaryAndExit);
    std::signal (SIGTERM, removePendingTemporaryAndExit);
    std::signal (SIGHUP, removePendingTemporaryAndExit);

    try
    {
        const auto options = parseCommandLine (argc, argv);

        if (! options.has_value())
            return exitOk;

        // The processor's parameter state needs the framework's message manager (no display).
        juce::ScopedJuceInitialiser_GUI framework;
        return render (*options);
    }
    catch (const Failure& failure)
    {
        std::cerr << toolName << ": " << failure.message << "\n";
        return failure.exitCode;
    }
}
