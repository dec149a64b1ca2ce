/*
 * Decides which formats the renderer offers, and which sample format and rate an output may have,
 * by asking libsndfile what this build supports. A fixed table of containers is filtered once;
 * choosing an output by extension and the help on writable formats use the filtered list, while
 * recognising an audio file's extension uses the whole table and the library's own list. A sample
 * format or rate that the container cannot take ends in a Failure with exitUsage, whose text says
 * what would be accepted.
 */
#include "AudioFormats.h"

#include "AudioInput.h"
#include "Failure.h"

#include <sndfile.h>

#include <algorithm>

namespace
{
// 48000 Hz is in both rate lists of knownContainers and below the limits set there, so a refusal
// is about the format and not the rate.
bool canWrite (int format)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    return sf_format_check (&info) == SF_TRUE;
}

// Every container the renderer knows, whether or not this build writes it.
std::vector<Container> knownContainers()
{
    // After the codec come the only rates allowed, the highest rate and the multiples-of-ten rule.
    // Extensions must be in lower case and without a dot, because the look-ups lower only the text
    // they are given.
    return {
        { "WAV", { "wav" }, SF_FORMAT_WAV, 0 },
        { "RF64", { "rf64" }, SF_FORMAT_RF64, 0 },
        { "W64", { "w64" }, SF_FORMAT_W64, 0 },
        { "AIFF", { "aiff", "aif", "aifc" }, SF_FORMAT_AIFF, 0 },
        { "FLAC", { "flac" }, SF_FORMAT_FLAC, 0, {}, 655350, true },
        { "CAF", { "caf" }, SF_FORMAT_CAF, 0 },
        { "AU", { "au", "snd" }, SF_FORMAT_AU, 0 },
        { "Ogg Vorbis", { "ogg", "oga" }, SF_FORMAT_OGG, SF_FORMAT_VORBIS, {}, 200000 },
        { "Ogg Opus", { "opus" }, SF_FORMAT_OGG, SF_FORMAT_OPUS, { 8000, 12000, 16000, 24000, 48000 } },
        { "MP3", { "mp3" }, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 } },
    };
}

// sampleFormats keeps this order, and so do the lists in the help and the error messages.
constexpr SampleFormat allSampleFormats[] = { SampleFormat::int8, SampleFormat::int16, SampleFormat::int24,
                                              SampleFormat::int32, SampleFormat::float32, SampleFormat::float64 };

// The order in which a kept sample format gives way when the container lacks it.
std::vector<SampleFormat> nearestFirst (SampleFormat format)
{
    using S = SampleFormat;

    // Each list names all six formats, so a container that holds at least one of them gives a
    // match.
    switch (format)
    {
        case S::int8:    return { S::int8, S::int16, S::int24, S::int32, S::float32, S::float64 };
        case S::int16:   return { S::int16, S::int24, S::int32, S::float32, S::float64, S::int8 };
        case S::int24:   return { S::int24, S::int32, S::float32, S::float64, S::int16, S::int8 };
        // float64 comes second because its 53-bit significand holds each 32-bit integer exactly,
        // while int24 and float32 lose low bits.
        case S::int32:   return { S::int32, S::float64, S::int24, S::float32, S::int16, S::int8 };
        case S::float32: return { S::float32, S::float64, S::int24, S::int32, S::int16, S::int8 };
        case S::float64: return { S::float64, S::float32, S::int24, S::int32, S::int16, S::int8 };
    }

    return {};
}

juce::String listSampleFormats (const std::vector<SampleFormat>& formats)
{
    juce::StringArray integers, floats;

    // 16 and 24-bit integers with 32-bit float give "16/24-bit integer, 32-bit float"; a group
    // without members is left out.
    for (auto format : formats)
        (isInteger (format) ? integers : floats).add (juce::String (bitsOf (format)));

    juce::StringArray parts;

    if (! integers.isEmpty())
        parts.add (integers.joinIntoString ("/") + "-bit integer");

    if (! floats.isEmpty())
        parts.add (floats.joinIntoString ("/") + "-bit float");

    return parts.joinIntoString (", ");
}
} // namespace

bool Container::takesSampleRate (int rate) const noexcept
{
    // A list of rates replaces the range: highestRate and the multiples-of-ten rule are then not
    // looked at.
    if (! onlyRates.empty())
        return std::find (onlyRates.begin(), onlyRates.end(), rate) != onlyRates.end();

    // With FLAC's entry 88200 passes, 88201 does not, and 44101 does because it is not above
    // 65535.
    return rate <= highestRate && ! (tensAbove65535 && rate > 65535 && rate % 10 != 0);
}

juce::String Container::describeSampleRates() const
{
    juce::StringArray rates;

    for (auto rate : onlyRates)
        rates.add (juce::String (rate));

    // The last rate is joined with "or"; Opus gives "8000, 12000, 16000, 24000 or 48000 Hz".
    if (! rates.isEmpty())
        return "sample rates: " + rates.joinIntoString (", ", 0, rates.size() - 1) + " or " + rates[rates.size() - 1] + " Hz";

    // The lower bound is AudioInput's and not the container's: takesSampleRate tests only the
    // upper one.
    return "sample rates: " + juce::String ((int) AudioInput::lowestSampleRate) + " to " + juce::String (highestRate) + " Hz"
         + (tensAbove65535 ? " (above 65535 Hz, multiples of 10)" : "");
}

std::vector<SampleFormat> Container::sampleFormats() const
{
    std::vector<SampleFormat> result;

    // For a lossy container, empty means that there is nothing to choose, not that it cannot be
    // written.
    if (isLossy())
        return result;

    for (auto format : allSampleFormats)
        if (canWrite (major | subtypeFor (format, major)))
            result.push_back (format);

    return result;
}

const std::vector<Container>& writableContainers()
{
    // Built on the first call and kept until the program ends, so the pointers that
    // findContainerForExtension returns stay valid.
    static const auto containers = []
    {
        auto all = knownContainers();
        all.erase (std::remove_if (all.begin(), all.end(),
                                   [] (const Container& c)
                                   {
                                       // A lossy container stands or falls with its one codec;
                                       // another is dropped when this build can write none of the
                                       // sample formats into it.
                                       return c.isLossy() ? ! canWrite (c.major | c.codec) : c.sampleFormats().empty();
                                   }),
                   all.end());
        return all;
    }();

    return containers;
}

const Container* findContainerForExtension (const std::string& extension)
{
    // "WAV" matches and ".wav" does not: the dot must be gone already. Null means an unknown
    // extension or a container this build cannot write.
    const auto lower = juce::String (extension).toLowerCase();

    for (const auto& container : writableContainers())
        if (container.extensions.contains (lower))
            return &container;

    return nullptr;
}

bool isAudioFileExtension (const std::string& extension)
{
    static const auto extensions = []
    {
        juce::StringArray all;

        // Taken from the unfiltered table, so that "mp3" counts as audio even where this build
        // cannot write it.
        for (const auto& container : knownContainers())
            all.addArray (container.extensions);

        int count = 0;
        sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));

        for (int i = 0; i < count; ++i)
        {
            SF_FORMAT_INFO info {};
            // The library reads the index from this field and overwrites it with the format's own
            // code, so each round needs a fresh info.
            info.format = i;

            if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) == 0 && info.extension != nullptr)
                all.addIfNotAlreadyThere (info.extension);
        }

        return all;
    }();

    return extensions.contains (juce::String (extension).toLowerCase());
}

juce::String describeReadableFormats()
{
    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info {};
        info.format = i;

        // "WAV (Microsoft)" becomes "WAV"; names that differ only in the brackets are listed once.
        if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info)) == 0 && info.name != nullptr)
            names.addIfNotAlreadyThere (juce::String (info.name).upToFirstOccurrenceOf (" (", false, false));
    }

    // The Ogg container's codecs are told apart by what the library lists as subtypes.
    sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof (count));
    juce::StringArray codecs;

    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info {};
        info.format = i;

        if (sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof (info)) == 0
            && (info.format == SF_FORMAT_VORBIS || info.format == SF_FORMAT_OPUS))
            codecs.add (info.name);
    }

    const auto ogg = names.indexOf ("OGG");

    // The codecs become part of a single entry, so the wrapping below cannot split them over two
    // lines.
    if (ogg >= 0 && ! codecs.isEmpty())
        names.set (ogg, "Ogg (" + codecs.joinIntoString (", ") + ")");

    // Header-less data cannot be recognised by content.
    names.removeString ("RAW");

    // Wrapped to the help text's width.
    juce::String text, line;

    for (int i = 0; i < names.size(); ++i)
    {
        const auto item = names[i] + (i + 1 < names.size() ? "," : "");

        // The 1 is the space between items, and the comma belongs to the item: 70 + 1 + 7 still
        // fits, one character more starts a new line.
        if (line.isNotEmpty() && line.length() + 1 + item.length() > 78)
        {
            text << line << "\n";
            line.clear();
        }

        line << (line.isEmpty() ? "  " : " ") << item;
    }

    return text + line;
}

juce::String describeWritableFormats()
{
    juce::String text;

    for (const auto& container : writableContainers())
    {
        const auto extensions = "." + container.extensions.joinIntoString (" .");
        // Two spaces and 18 columns put the name at column 20, level with the rates below it.
        // ".aiff .aif .aifc", the longest in the table, takes 16; beyond 18 the name would shift
        // right.
        text << "  " << extensions.paddedRight (' ', 18) << container.name;

        if (container.isLossy())
            text << " (lossy; no sample format to choose)";
        else
            text << ": " << listSampleFormats (container.sampleFormats());

        text << ";\n" << juce::String().paddedRight (' ', 20) << container.describeSampleRates() << "\n";
    }

    return text;
}

std::optional<SampleFormat> chooseSampleFormat (const Container& container, SampleFormat inputFormat,
                                                std::optional<SampleFormat> requested, const std::string& outputName)
{
    if (container.isLossy())
    {
        if (requested.has_value())
            throw Failure { exitUsage, "OUTPUT " + outputName + " is " + container.name.toStdString() + ", which is lossy and takes no sample format; drop --bits, --float or --double" };

        // No value means that the codec decides, not that the choice failed.
        return std::nullopt;
    }

    const auto available = container.sampleFormats();
    const auto holds = [&] (SampleFormat f) { return std::find (available.begin(), available.end(), f) != available.end(); };

    // A requested format is met exactly or refused; only one taken over from the input may be
    // replaced by another.
    if (requested.has_value())
    {
        if (! holds (*requested))
            throw Failure { exitUsage, (container.name + " output cannot hold " + describe (*requested) + " samples; it holds " + listSampleFormats (available)).toStdString() };

        return requested;
    }

    // For float32 input and a container with just 8, 16 and 24-bit integers, float32 and float64
    // are passed over and int24 is taken.
    for (auto candidate : nearestFirst (inputFormat))
        if (holds (candidate))
            return candidate;

    jassertfalse; // every writable container holds at least one sample format
    // front() needs a list that is not empty, which holds for containers from writableContainers.
    return available.front();
}

void checkSampleRate (const Container& container, int sampleRate, const std::string& outputName)
{
    // The rate is never swapped for a near one: 44100 Hz into Opus throws.
    if (! container.takesSampleRate (sampleRate))
        throw Failure { exitUsage, "OUTPUT " + outputName + " is " + container.name.toStdString() + ", which cannot be written at "
                                       + std::to_string (sampleRate) + " Hz; its " + container.describeSampleRates().toStdString()
                                       + " (choose another format)" };
}
