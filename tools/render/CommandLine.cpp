/*
 * Turns the command line into Options, or into a Failure with a one-line message, and builds the
 * help text. parseCommandLine first scans for "--" and for options with an empty value, then lets
 * CLI11 fill local variables, and last checks those and copies them over. Numbers and settings
 * stay text until that last stage, so that the strict parsers here, not the library's, decide what
 * counts as a number. Whether --output-dir was given then picks the single-file or the batch form.
 */
#include "CommandLine.h"

#include "AudioFormats.h"
#include "Failure.h"
#include "ParameterIds.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>

namespace
{
// Plain decimal digits: no sign, no "0x" (which strtol would take as hexadecimal), no "010" read as octal.
int parseWholeNumber (const std::string& option, const std::string& text, const std::string& range)
{
    // Nine digits at most keep std::stoi from overflowing: 999999999 fits in an int. It reads base
    // 10, so "010" is 10.
    if (text.empty() || text.size() > 9 || text.find_first_not_of ("0123456789") != std::string::npos)
        throw Failure { exitUsage, option + " takes a whole number (" + range + "), not '" + text + "'" };

    return std::stoi (text);
}

// A decimal number such as 3, -4.5, .5 or 1e3: strtod would also take hexadecimal, "inf" and "nan".
bool isDecimalNumber (const std::string& text)
{
    // Static, so the pattern is compiled once. A digit is needed on one side of the point: "5."
    // and ".5" match, "." does not.
    static const std::regex decimal ("[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?");
    return std::regex_match (text, decimal);
}

// The match is exact, case included. The pointer is into the table itself, and is null for an
// unknown ID.
const ParameterIds::ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& row : ParameterIds::parameterTable)
        if (id == row.id)
            return &row;

    return nullptr;
}

// The unit follows from the end of the ID: midLowFreq gives " Hz", and an ID ending in neither
// Gain nor Freq, such as lowMS, gets the note on the side value.
juce::String unitOf (const juce::String& id)
{
    if (id.endsWith ("Gain")) return " dB";
    if (id.endsWith ("Freq")) return " Hz";

    return " (1 = side)";
}

// Ends of -12 and 12 for lowGain read "-12 to 12 dB". The casts cut fractions, so a new row with
// an end of 0.5 would be shown as 0.
juce::String describeRange (const ParameterIds::ParameterSpec& row)
{
    // Every range end is a whole number.
    return juce::String ((int) row.minimum) + " to " + juce::String ((int) row.maximum) + unitOf (row.id);
}

// "lowGain = -4" gives { "lowGain", -4 }: the text is split at the first '=', both halves are
// trimmed, the ID is looked up, then the value is parsed and checked against that row. The first
// fault throws.
std::pair<juce::String, float> parseSetting (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');

    // indexOfChar gives -1 without an '=' and 0 when nothing stands before it; both are refused.
    if (equals <= 0)
        throw Failure { exitUsage, ("--set needs ID=VALUE, got '" + text + "'").toStdString() };

    const auto id = text.substring (0, equals).trim();
    const auto valueText = text.substring (equals + 1).trim();
    const auto* row = findParameter (id);

    if (row == nullptr)
    {
        juce::StringArray ids;

        for (const auto& candidate : ParameterIds::parameterTable)
        {
            // An ID that differs only in case, such as lowgain, is answered with the right
            // spelling; the full list is used only when no row comes that close.
            if (id.equalsIgnoreCase (candidate.id))
                throw Failure { exitUsage, ("unknown parameter ID '" + id + "' (IDs are case-sensitive: did you mean " + candidate.id + "?)").toStdString() };

            ids.add (candidate.id);
        }

        throw Failure { exitUsage, ("unknown parameter ID '" + id + "'; the IDs are " + ids.joinIntoString (", ")).toStdString() };
    }

    // Whole text must be a finite number: "3dB" or "" are mistakes, not 3 and 0.
    const auto utf8 = valueText.toStdString();
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an older ERANGE would refuse a good
    // value.
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The pattern settles the form; ERANGE catches a well-formed number that is too large, such as
    // 1e999. `end` catches a locale whose decimal point is not '.', where strtod stops after the 3
    // of "3.5".
    if (! isDecimalNumber (utf8) || end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        throw Failure { exitUsage, ("value '" + valueText + "' for " + id + " is not a decimal number; " + id + " takes " + describeRange (*row)).toStdString() };

    // Both ends are allowed, and the test is done in double, before the value is narrowed to
    // float.
    if (value < row->minimum || value > row->maximum)
        throw Failure { exitUsage, ("value " + valueText + " for " + id + " is out of range; " + id + " takes " + describeRange (*row)).toStdString() };

    return { id, (float) value };
}

// CLI11's own messages, turned into the renderer's one-line style.
juce::String describeParseError (const CLI::ParseError& error)
{
    // Cut at the first colon, the sample below becomes "--set needs a value (see --help)". Other
    // messages only lose their final full stop, so that the hint can follow.
    const auto text = juce::String (error.what());

    // "--set: 1 required TEXT missing"
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&error) != nullptr && text.contains ("required"))
        return text.upToFirstOccurrenceOf (":", false, false) + " needs a value (see --help)";

    return text.trimCharactersAtEnd (".") + " (see --help)";
}

// The parameter ranges here are plain text, while parseSetting's messages read theirs from
// ParameterIds::parameterTable: a change in the table has to be repeated here. The empty line at
// the end separates this piece from the heading that usageText adds next.
const char* const usageHead =
    "Usage: velmoraeq-render [options] INPUT OUTPUT\n"
    "  or:  velmoraeq-render [options] INPUT... --output-dir DIR [--format EXT] [--jobs N]\n"
    "\n"
    "Runs mono and stereo audio files through the VelmoraEQ equaliser at each file's\n"
    "own sample rate. The first form writes OUTPUT, in the format its extension names;\n"
    "the second writes each INPUT (a folder stands for the audio files in it) to DIR\n"
    "under the same name, with the extension EXT or the input's own.\n"
    "\n"
    "A mono file is rendered as left = right, which is all mid and no side, and is\n"
    "written as mono: both output channels are then equal. Bands on the side channel\n"
    "have nothing to act on, so only the mid bands change a mono file. Files of more\n"
    "than two channels are refused.\n"
    "\n"
    "Options:\n"
    "  --state FILE      start from a state file, as written by the application's\n"
    "                    Options > Save current state...\n"
    "  --set ID=VALUE    set one parameter by its ID (see Parameters) to a decimal\n"
    "                    number, after --state; may be repeated\n"
    "  --bits 16|24|32   write integer samples of that many bits\n"
    "  --float           write 32-bit float samples (no clipping)\n"
    "  --double          write 64-bit float samples\n"
    "  --no-dither       no TPDF dither on integer outputs below 24 bits (on by default)\n"
    "  --output-dir DIR  render every INPUT into DIR (made if missing)\n"
    "  --format EXT      with --output-dir: write every output as EXT (wav, flac, ...)\n"
    "  --jobs N          with --output-dir: render N files at once (default: one per core)\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "An option given twice takes its last value (--set adds one more setting).\n"
    "\n"
    "Parameters:\n"
    "  lowGain, midLowGain, midHighGain, highGain   -12 to 12 (dB)\n"
    "  lowMS, midLowMS, midHighMS, highMS           0 to 1 (1 = side, below 1 = mid)\n"
    "  lowFreq                                      20 to 200 (Hz)\n"
    "  midLowFreq                                   200 to 3000 (Hz)\n"
    "  midHighFreq                                  3000 to 10000 (Hz)\n"
    "  highFreq                                     10000 to 20000 (Hz)\n"
    "\n"
    "Parameters not set keep the state file's value, or their default (0 dB, mid,\n"
    "110/1600/6500/15000 Hz).\n"
    "\n";

const char* const usageSampleFormats =
    "Without --bits, --float or --double the output keeps the input's sample format\n"
    "where its format holds it, else the nearest it holds (32-bit or float input in\n"
    "FLAC: 24-bit; 8-bit input where 8 bits cannot be written: 16-bit). Lossy inputs\n"
    "(Vorbis, Opus, MP3) count as 24-bit; lossy outputs take no sample format. A WAV\n"
    "output that may pass 4 GB is written as RF64. Title, artist, date, comment and the\n"
    "other text fields, the broadcast chunk, cue points and loops are copied where\n"
    "the output's format has them; WAV to WAV also keeps the cue labels and notes\n"
    "(LIST adtl) and iXML; between FLAC, Ogg Vorbis and Opus every Vorbis comment is\n"
    "kept but the loudness gains (REPLAYGAIN_*, R128_*), which measured the sound\n"
    "before the equaliser.\n"
    "\n"
    "Integer outputs below 24 bits get TPDF dither unless --no-dither is given, and\n"
    "samples past full scale are clipped, with a warning. Lossy encoders keep such\n"
    "samples (a player clips them), with a warning that counts them. A render with\n"
    "every gain at 0 dB, into a sample format that holds the input's, writes the\n"
    "input's samples unchanged: no dither, no rounding. NaN and infinite input\n"
    "samples are rendered as 0, with a warning that counts them.\n"
    "\n";

const char* const usageFiles =
    "Files:\n"
    "File names are taken byte for byte, whatever their encoding, and \"..\" after a\n"
    "symlink means what it means to the system. OUTPUT must not be INPUT itself (by\n"
    "any name or link) and is replaced only once the whole file has been written.\n"
    "An OUTPUT that is a symlink stays one: its target is replaced. An OUTPUT with\n"
    "other hard links becomes a new file; the other names keep the old contents.\n"
    "\n"
    "An input that ends early (shorter than its header claims, or cut inside its last\n"
    "block, as a cut-off FLAC file) is rendered as far as it goes, with a warning;\n"
    "damage before its end is an error. Files longer than 30 seconds (and batches)\n"
    "show a progress line when stderr is a terminal.\n"
    "\n"
    "Interrupted (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT), the renderer removes what it\n"
    "was writing and exits with 128 + the signal's number; a signal that was ignored\n"
    "when it started (under nohup, say) stays ignored.\n"
    "\n";

// The numbers repeat ExitCode in Failure.h by hand and must change with it.
const char* const usageExitStatus =
    "Exit status:\n"
    "  0  rendered (with --output-dir: every file)\n"
    "  1  reading or writing failed part-way (OUTPUT is left as it was), or the\n"
    "     help or version could not be written\n"
    "  2  bad command line, unknown parameter ID, value out of range, or an output\n"
    "     format, sample format or sample rate that cannot be written\n"
    "  3  INPUT cannot be read, is not audio, has more than two channels, or its\n"
    "     header is absurd\n"
    "  4  the state file cannot be read or is not a VelmoraEQ state\n"
    "  5  OUTPUT would replace INPUT, or cannot be written\n"
    "  6  with --output-dir: one or more files failed (each named on its own line)\n"
    "\n";

const char* const usageExamples =
    "Examples:\n"
    "  velmoraeq-render --state vocals.state --set lowGain=-4 take1.flac take1-eq.flac\n"
    "        a saved state, with one change on top\n"
    "  velmoraeq-render --set midHighGain=6 --float mix.wav mix-eq.wav\n"
    "        32-bit float output, which keeps peaks above full scale\n"
    "  velmoraeq-render --state master.state --format flac --jobs 2 --output-dir mastered takes\n"
    "        every audio file in the folder takes, as FLAC, two at a time\n";

} // namespace

juce::String usageText()
{
    // Headings end in a colon and stand alone on their line: help2man makes each a
    // section of the manual page (packaging/CMakeLists.txt).
    return juce::String (usageHead)
         + "Input formats:\n" + describeReadableFormats() + "\n"
         + "\nThis build reads these, found by content whatever the file's name.\n"
         + "\nOutput formats:\n" + describeWritableFormats()
         + "\nThis build writes these, chosen by OUTPUT's extension, at the sample rates\n"
         + "listed; another rate is refused before anything is written.\n"
         + "\n" + usageSampleFormats + usageFiles + usageExitStatus + usageExamples;
}

// The order of the checks decides which message a line with several mistakes gets: empty values
// first, then CLI11's errors, unknown options, settings, the sample format, and last what depends
// on the single-file or batch form.
std::optional<Options> parseCommandLine (int argc, char** argv)
{
    CLI::App app { "", toolName };
    app.set_help_flag(); // --help prints the renderer's own text
    app.allow_extras();  // unknown options are reported below, in the renderer's words

    // CLI11 keeps references to these variables and fills them during parse().
    bool help = false, version = false, floatSamples = false, doubleSamples = false, noDither = false;
    std::vector<std::string> files, settings;
    std::string state, outputFolder, format, bitsText, jobsText;

    // A repeated option takes its last value, as in most tools.
    const auto takeLast = CLI::MultiOptionPolicy::TakeLast;
    app.add_flag ("-h,--help", help);
    app.add_flag ("--version", version);
    app.add_option ("--state", state)->multi_option_policy (takeLast);
    // By default a vector option takes every value that follows: "--set lowGain=-4 in.wav out.wav"
    // would swallow both file names. With that off, each --set takes one value, and repeats add
    // up.
    app.add_option ("--set", settings)->allow_extra_args (false);
    auto* bitsOption = app.add_option ("--bits", bitsText)->multi_option_policy (takeLast);
    auto* floatOption = app.add_flag ("--float", floatSamples);
    auto* doubleOption = app.add_flag ("--double", doubleSamples);
    // Any two of --bits, --float and --double together are a parse error, so the chain below that
    // picks the sample format needs no order of precedence.
    bitsOption->excludes (floatOption)->excludes (doubleOption);
    floatOption->excludes (doubleOption);
    app.add_flag ("--no-dither", noDither);
    auto* folderOption = app.add_option ("--output-dir", outputFolder)->multi_option_policy (takeLast);
    auto* formatOption = app.add_option ("--format", format)->multi_option_policy (takeLast);
    auto* jobsOption = app.add_option ("--jobs", jobsText)->multi_option_policy (takeLast);
    app.add_option ("files", files);

    // Everything after "--" is a file name, even one that starts with '-'.
    int optionsEnd = 1;

    // Ends at the first "--", or at argc without one. In "velmoraeq-render --float -- -a.wav
    // b.wav" it stops at 2, so CLI11 sees the program name and --float, and the last two are added
    // to `files` further down.
    while (optionsEnd < argc && std::string (argv[optionsEnd]) != "--")
    {
        // CLI11 would take the next argument as the value of an empty "--state=".
        const std::string argument (argv[optionsEnd]);

        // More than 3 characters, so that "--=" is not taken for an option with a name.
        if (argument.size() > 3 && argument.rfind ("--", 0) == 0 && argument.back() == '=')
        {
            const auto name = argument.substr (0, argument.size() - 1);
            throw Failure { exitUsage, name + "= has no value; write " + name + "=VALUE or " + name + " VALUE (see --help)" };
        }

        ++optionsEnd;
    }

    try
    {
        app.parse (optionsEnd, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // Help wins over any mistake next to it, as before.
        if (! help)
            throw Failure { exitUsage, describeParseError (error).toStdString() };
    }

    // Both are answered before leftover arguments and settings are checked, and --help wins when
    // both are given.
    if (help || version)
    {
        if (help)
            std::cout << usageText();
        else
            std::cout << toolName << " " << VELMORAEQ_VERSION << "\n";

        // Buffered text may fail only when it is flushed, as on a full disk, so the stream is
        // tested after this.
        std::cout.flush();

        if (! std::cout)
            throw Failure { exitRenderFailed, std::string ("cannot write ") + (help ? "the help" : "the version") + " to standard output: " + std::strerror (errno) };

        return std::nullopt;
    }

    // With allow_extras on, options CLI11 does not know end up here. A lone "-" is not reported as
    // one.
    for (const auto& extra : app.remaining())
        if (extra.size() > 1 && extra[0] == '-')
            throw Failure { exitUsage, "unknown option '" + extra + "' (see --help)" };

    // Starts past the "--" itself. Without one, optionsEnd equals argc and nothing is added.
    for (int i = optionsEnd + 1; i < argc; ++i)
        files.emplace_back (argv[i]);

    Options options;

    if (app.count ("--state") > 0)
        options.stateFile = state;

    for (const auto& setting : settings)
        options.settings.push_back (parseSetting (juce::String::fromUTF8 (setting.c_str())));

    if (bitsOption->count() > 0)
    {
        // Leading zeros do no harm, "016" passes as 16, while "20" is a whole number and is
        // refused only by the next test.
        const auto bits = parseWholeNumber ("--bits", bitsText, "16, 24 or 32");

        if (bits != 16 && bits != 24 && bits != 32)
            throw Failure { exitUsage, "--bits takes 16, 24 or 32, not " + bitsText };

        options.sampleFormat = bits == 16 ? SampleFormat::int16 : (bits == 24 ? SampleFormat::int24 : SampleFormat::int32);
    }
    else if (floatSamples)
    {
        options.sampleFormat = SampleFormat::float32;
    }
    else if (doubleSamples)
    {
        options.sampleFormat = SampleFormat::float64;
    }

    options.dither = ! noDither;

    if (folderOption->count() == 0)
    {
        // Refused rather than ignored: the single-file form has no use for either.
        for (const auto* batchOnly : { formatOption, jobsOption })
            if (batchOnly->count() > 0)
                throw Failure { exitUsage, batchOnly->get_name() + " works only with --output-dir (see --help)" };

        if (files.size() != 2)
            throw Failure { exitUsage, "needs an INPUT and an OUTPUT file, got " + std::to_string (files.size()) + " file name(s) (see --help)" };

        options.inputs.push_back (files[0]);
        options.output = files[1];
        return options;
    }

    if (outputFolder.empty())
        throw Failure { exitUsage, "--output-dir needs a folder name" };

    if (files.empty())
        throw Failure { exitUsage, "--output-dir needs at least one INPUT (see --help)" };

    // renderBatch dereferences this without a test, so the batch form must leave here with it set.
    options.outputFolder = outputFolder;

    if (jobsOption->count() > 0)
    {
        // 0 is refused because in Options it means one worker per core; leaving --jobs out is how
        // to ask for that.
        options.jobs = parseWholeNumber ("--jobs", jobsText, "1 to 1024");

        if (options.jobs < 1 || options.jobs > 1024)
            throw Failure { exitUsage, "--jobs takes 1 to 1024, not " + jobsText };
    }

    options.inputs = files;

    if (formatOption->count() > 0)
    {
        // ".FLAC" becomes "flac": the dot goes because renderBatch puts in its own, between the
        // stem and the extension.
        const auto extension = juce::String::fromUTF8 (format.c_str()).trimCharactersAtStart (".").toLowerCase().toStdString();

        if (findContainerForExtension (extension) == nullptr)
            throw Failure { exitUsage, "--format " + format + " is not a format velmoraeq-render writes (see --help)" };

        options.format = extension;
    }

    return options;
}
