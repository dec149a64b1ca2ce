// The help's table of the rates each output format takes, held against what the
// renderer does: every listed format at every common rate is written and read
// back, or refused before any work with exit 2, as the table says.

#include "RenderTestSupport.h"

#include <future>
#include <regex>

namespace
{
// Holds either a fixed list of rates or a range. A non-empty list decides alone; a rule whose
// rates were never filled in has highest 0 and so refuses every positive rate.
struct RateRule
{
    std::string extension;
    std::vector<int> only; // when the format takes only these
    int lowest = 0, highest = 0;
    bool tensAbove65535 = false;

    // With tensAbove65535 set, 88200 passes because it divides by 10, 88201 fails, and 44101
    // passes because it is under the threshold.
    bool takes (int rate) const
    {
        if (! only.empty())
            return std::find (only.begin(), only.end(), rate) != only.end();

        return rate >= lowest && rate <= highest && ! (tensAbove65535 && rate > 65535 && rate % 10 != 0);
    }
};

// "  .ogg .oga          Ogg Vorbis ..." followed by "                    sample rates: 1000 to 200000 Hz"
std::vector<RateRule> rateRulesFromHelp (const std::string& help)
{
    std::vector<RateRule> rules;
    // regex_match needs the whole line to fit. The format pattern captures just the first
    // extension, so a line starting "  .ogg .oga " yields "ogg".
    const std::regex formatLine ("^  \\.([a-z0-9]+) .*"), rangeLine ("^ +sample rates: ([0-9]+) to ([0-9]+) Hz( \\(above 65535 Hz, multiples of 10\\))?$"),
        listLine ("^ +sample rates: ([0-9, or]+) Hz$");

    for (const auto& line : linesOf (help))
    {
        std::smatch match;

        if (std::regex_match (line, match, formatLine))
        {
            // Starts a rule with no rates; the rate line that follows fills in the last rule
            // pushed.
            rules.push_back ({ match[1].str() });
        }
        else if (! rules.empty() && std::regex_match (line, match, rangeLine))
        {
            rules.back().lowest = std::stoi (match[1].str());
            rules.back().highest = std::stoi (match[2].str());
            // The third group is optional, and matched is false when the line ends at "Hz".
            rules.back().tensAbove65535 = match[3].matched;
        }
        else if (! rules.empty() && std::regex_match (line, match, listLine))
        {
            // The iterator below keeps references into this string and the regex, so both must be
            // named locals that outlive the loop.
            const auto list = match[1].str();
            const std::regex number ("[0-9]+");

            for (std::sregex_iterator it (list.begin(), list.end(), number), end; it != end; ++it)
                rules.back().only.push_back (std::stoi (it->str()));
        }
    }

    return rules;
}

TEST_F (RenderTool, EveryOutputFormatTakesTheRatesTheHelpListsAndNoOthers)
{
    const auto help = run ({ "--help" });
    ASSERT_EQ (help.exitCode, 0);
    const auto rules = rateRulesFromHelp (help.out);

    std::vector<std::string> extensions;
    for (const auto& rule : rules)
    {
        extensions.push_back (rule.extension);
        // Catches a format whose rate line was absent or did not parse, which would otherwise be
        // expected to refuse everything.
        EXPECT_TRUE (! rule.only.empty() || rule.highest > 0) << "." << rule.extension << " lists no sample rates";
    }

    // Compares order and duplicates too, so a format added to the help must be added here at the
    // same place.
    EXPECT_EQ (extensions, (std::vector<std::string> { "wav", "rf64", "w64", "aiff", "flac", "caf", "au", "ogg", "opus", "mp3" }));

    const int commonRates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000 };

    // The runs go four at a time; the checks follow in order.
    std::vector<std::future<ProcessResult>> runs;

    for (const auto rate : commonRates)
    {
        const auto input = "in" + std::to_string (rate) + ".wav";
        // A tenth of a second of mono: 4800 frames at 48000 Hz. It is written before the runs that
        // read it start.
        writeAudioFile (file (input.c_str()), Container::wav, makeSignal (1, rate / 10, rate), rate, 16);

        for (const auto& rule : rules)
        {
            const auto output = "out" + std::to_string (rate) + "." + rule.extension;

            // Earlier runs were waited for in earlier passes, so at most three are unfinished here
            // and the next push makes four.
            if (runs.size() >= 4)
                runs[runs.size() - 4].wait();

            // The strings are captured by value because they go out of scope while the run may
            // still be going. Each run has its own output name.
            runs.push_back (std::async (std::launch::async, [this, input, output] { return run ({ "--set", "lowGain=2", path (input.c_str()), path (output.c_str()) }); }));
        }
    }

    auto next = runs.begin();

    for (const auto rate : commonRates)
    {
        for (const auto& rule : rules)
        {
            const auto output = "out" + std::to_string (rate) + "." + rule.extension;
            // Relies on both loops nesting rates and formats exactly as the launching loops did. A
            // future gives up its result once, so get() is called a single time per run.
            const auto result = (next++)->get();
            const auto where = "." + rule.extension + " at " + std::to_string (rate) + " Hz: ";

            if (rule.takes (rate))
            {
                ASSERT_EQ (result.exitCode, 0) << where << result.err;
                const auto written = readSoundFile (file (output.c_str()));
                EXPECT_EQ (written.sampleRate, rate) << where;
                // Half the input's length is enough, since lossy formats need not return the exact
                // frame count: at 48000 Hz, more than 2400 of 4800 frames.
                EXPECT_GT (written.samples.getNumSamples(), rate / 20) << where;
            }
            else
            {
                EXPECT_EQ (result.exitCode, 2) << where << result.err;
                EXPECT_NE (result.err.find ("which cannot be written at " + std::to_string (rate) + " Hz"), std::string::npos) << where << result.err;
                EXPECT_FALSE (file (output.c_str()).exists()) << where;
            }
        }
    }
}
} // namespace
