/*
 * Checks that saving and loading the processor's state carries its twelve parameters through
 * unchanged, in the bytes, the values and the sound. Helpers assemble blocks by hand, so the
 * expected bytes do not come from the code under test. The save tests compare written blocks with
 * these. The load tests put a processor into a known state, hand it a block, then look at the
 * values, the change notifications and the next save; a refused block must change none of them and
 * notify nobody. For the sound, a reference chain is given the same values and compared with the
 * processor.
 */
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "BandFilter.h"
#include "MirroredProcessor.h"
#include "NestedElements.h"
#include "PluginProcessor.h"
#include "SignalHelpers.h"

#include <clocale>
#include <complex>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Counts the parameterChanged calls that reach the processor, per ID.
struct CountingProcessor : VelmoraEqAudioProcessor
{
    // Forwards to the base class after counting, so the processor still reacts to the change and
    // its sound can be checked in the same test.
    void parameterChanged (const juce::String& id, float value) override
    {
        ++calls[id.toStdString()];
        VelmoraEqAudioProcessor::parameterChanged (id, value);
    }

    // Reading an ID that was never notified through the index operator adds it with 0, which is
    // what the per-parameter checks rely on. Tests clear the map after their own setup, since
    // setting values notifies as well.
    std::map<std::string, int> calls;
};

using Values = std::map<std::string, float>;

// Reads all twelve parameters in their own units, not normalised, so the result compares directly
// with the tables of expected values.
Values valuesOf (VelmoraEqAudioProcessor& processor)
{
    Values values;
    for (const auto& row : ParameterIds::parameterTable)
        values[row.id] = processor.valueTreeState.getRawParameterValue (row.id)->load();
    return values;
}

// Sets only the IDs in the map; a partial map leaves the other parameters as they are.
void setValues (VelmoraEqAudioProcessor& processor, const Values& values)
{
    for (const auto& [id, value] : values)
        SignalHelpers::setParameter (processor, id.c_str(), value);
}

// A reference chain holding all twelve values, every band designed.
ReferenceChain referenceFor (const Values& values)
{
    ReferenceChain reference;
    for (const auto& [id, value] : values)
        reference.setParameter (id, value);
    return reference;
}

juce::MemoryBlock save (VelmoraEqAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void load (VelmoraEqAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The explicit size keeps zero bytes inside the block, and two strings give a readable message
// when they differ.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// Drops the 8 header bytes and the closing zero. It goes by the block's size, not its length
// field, and gives an empty string for a block too short to hold an envelope.
std::string textOf (const juce::MemoryBlock& block)
{
    return block.getSize() < 9 ? std::string() : std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// Shifting makes the order independent of the machine: 16 becomes 10 00 00 00 in hex, lowest byte
// first.
void appendLittleEndian (std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back ((char) ((value >> (8 * i)) & 0xff));
}

// The envelope, assembled here byte by byte: "VC2!", the length field, the text, a 0.
std::string envelopeBytes (const std::string& text, std::optional<uint32_t> lengthField = {}, const char* magic = "VC2!")
{
    // Takes exactly four characters, without the literal's own terminating zero.
    std::string bytes (magic, 4);
    // A case may pass a length that does not fit the text; the text itself is still written whole.
    // Without one, the true size is used, which does not count the closing zero.
    appendLittleEndian (bytes, lengthField.value_or ((uint32_t) text.size()));
    bytes += text;
    bytes.push_back ('\0');
    return bytes;
}

juce::MemoryBlock raw (const std::string& bytes) { return { bytes.data(), bytes.size() }; }

juce::MemoryBlock envelope (const std::string& text) { return raw (envelopeBytes (text)); }

// Saved blocks are compared with this byte for byte, so the space after the declaration matters.
const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Nothing is escaped: the value lands in the text as given, which lets a case pass character
// references or broken ones.
std::string param (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// A document in the layout that the processor writes.
std::string document (const std::vector<std::pair<std::string, std::string>>& params, const std::string& root = "eqvts")
{
    std::string text = prolog + "<" + root + ">";
    for (const auto& [id, value] : params)
        text += param (id, value);
    return text + "</" + root + ">";
}

// Defaults, in the order of the IDs' code points.
const std::vector<std::pair<std::string, std::string>> defaultParams {
    { "highFreq", "15000.0" }, { "highGain", "0.0" }, { "highMS", "0.0" },
    { "lowFreq", "110.0" }, { "lowGain", "0.0" }, { "lowMS", "0.0" },
    { "midHighFreq", "6500.0" }, { "midHighGain", "0.0" }, { "midHighMS", "0.0" },
    { "midLowFreq", "1600.0" }, { "midLowGain", "0.0" }, { "midLowMS", "0.0" },
};

//==============================================================================
TEST (SavedState, FreshProcessorSavesTheDefaultsInIdOrder)
{
    VelmoraEqAudioProcessor processor;
    const auto block = save (processor);

    // Comparing whole blocks fixes the order of the parameters, the number format and the envelope
    // at once.
    EXPECT_EQ (bytesOf (block), bytesOf (envelope (document (defaultParams))));

    // The envelope's fixed parts, read directly.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The 9 bytes left out are the 8 of the header and the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_EQ (textOf (block).find ('\n'), std::string::npos);
}

TEST (SavedState, SaveReplacesWhateverTheBlockHeld)
{
    VelmoraEqAudioProcessor processor;
    // Starts far larger than any state of twelve parameters and full of 0x55, so a save that
    // appended, or overwrote only the front, would leave a longer block.
    juce::MemoryBlock block (100000, true);
    block.fillWith (0x55);
    processor.getStateInformation (block);
    EXPECT_EQ (bytesOf (block), bytesOf (save (processor)));
}

TEST (SavedState, SavingTwiceGivesIdenticalBytes)
{
    VelmoraEqAudioProcessor processor;
    EXPECT_EQ (bytesOf (save (processor)), bytesOf (save (processor)));

    setValues (processor, { { "lowGain", -3.5f }, { "highFreq", 12345.0f }, { "midLowMS", 1.0f } });
    const auto first = save (processor);
    EXPECT_EQ (bytesOf (first), bytesOf (save (processor)));
    // Guards the check above: a save that ignored the values and wrote the defaults would also
    // give identical bytes twice.
    EXPECT_NE (bytesOf (first), bytesOf (envelope (document (defaultParams))));
}

struct Formatting
{
    const char* id;
    float value;
    const char* written;
};

// How the framework writes a parameter's float widened to double.
const Formatting formattings[] = {
    { "lowFreq", 110.0f, "110.0" },
    { "highFreq", 15000.0f, "15000.0" },
    { "lowGain", -12.0f, "-12.0" },
    { "midLowGain", 0.0f, "0.0" },
    { "midLowMS", 0.5f, "0.5" },
    { "midHighGain", 2.25f, "2.25" },
    { "midHighMS", 0.3f, "0.300000011920929" },    // the float's exact value, to 16 places
    { "lowMS", 0.000001f, "9.999999974752427e-7" }, // small values go to exponent form
};

class ValueFormatting : public ::testing::TestWithParam<Formatting> {};

// Sets one value, looks for its exact text in the save, then loads that text into a second
// processor, so the format is checked both as written and as read.
TEST_P (ValueFormatting, WrittenAsTheFrameworkFormatsADouble)
{
    const auto& f = GetParam();
    VelmoraEqAudioProcessor processor;
    setValues (processor, { { f.id, f.value } });

    const auto text = textOf (save (processor));
    EXPECT_NE (text.find (param (f.id, f.written)), std::string::npos) << text;

    // And it reads back as the same float.
    VelmoraEqAudioProcessor other;
    load (other, envelope (text));
    // Exact equality is meant: the written digits must be enough to give back the same float, even
    // for 0.3.
    EXPECT_EQ (valuesOf (other)[f.id], valuesOf (processor)[f.id]);
}

INSTANTIATE_TEST_SUITE_P (Values, ValueFormatting, ::testing::ValuesIn (formattings),
                          [] (const auto& testInfo) { return std::string (testInfo.param.id); });

// Five of the twelve values are moved away from the saved ones before the load. Only those five
// may be notified, and the other seven must stay silent although the block holds them too.
TEST (SavedState, SaveChangeLoadRestoresAllTwelveAndNotifiesOnlyTheChanged)
{
    CountingProcessor processor;
    const Values saved { { "lowGain", -7.5f }, { "lowMS", 1.0f }, { "lowFreq", 150.0f },
                         { "midLowGain", 4.0f }, { "midLowMS", 0.0f }, { "midLowFreq", 2500.0f },
                         { "midHighGain", -4.0f }, { "midHighMS", 1.0f }, { "midHighFreq", 3000.0f },
                         { "highGain", 12.0f }, { "highMS", 0.0f }, { "highFreq", 19000.0f } };
    setValues (processor, saved);
    const auto block = save (processor);

    const Values changed { { "lowGain", 1.0f }, { "midLowFreq", 700.0f }, { "midHighMS", 0.0f },
                           { "highGain", -1.0f }, { "highFreq", 10000.0f } };
    setValues (processor, changed);
    // The two rounds of setting values have notified already; only the load is to be counted.
    processor.calls.clear();

    load (processor, block);

    EXPECT_EQ (valuesOf (processor), saved);
    // The count in the map is 1 or 0, which is also the number of calls expected: lowGain went
    // from -7.5 to 1 and comes back with one call, lowMS never moved and gets none.
    for (const auto& row : ParameterIds::parameterTable)
        EXPECT_EQ (processor.calls[row.id], (int) changed.count (row.id)) << row.id;

    // The bands follow: the processor sounds as the saved values do. (Every band has
    // a gain: at 0 dB a band passes its channel unchanged, and its channel is not heard.)
    auto reference = referenceFor (saved);
    EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, reference), -1);

    // Saving what was just loaded gives the same block again, so repeated sessions do not let the
    // state drift.
    EXPECT_EQ (bytesOf (save (processor)), bytesOf (block));
}

//==============================================================================
// Loading: one table of blocks and what each must do. Every case starts from a
// processor holding `before`; the documents carry `loaded`, so a taken value shows.
const Values before { { "lowGain", 3.0f }, { "lowMS", 1.0f }, { "lowFreq", 50.0f },
                      { "midLowGain", -3.0f }, { "midLowMS", 1.0f }, { "midLowFreq", 500.0f },
                      { "midHighGain", 6.0f }, { "midHighMS", 1.0f }, { "midHighFreq", 4000.0f },
                      { "highGain", -6.0f }, { "highMS", 1.0f }, { "highFreq", 12000.0f } };

// Starts with lowGain, unlike the defaults, which are in ID order. A save after loading this shows
// whether the document's own order is kept.
const std::vector<std::pair<std::string, std::string>> loadedParams {
    { "lowGain", "-12.0" }, { "lowMS", "0.0" }, { "lowFreq", "200.0" },
    { "midLowGain", "12.0" }, { "midLowMS", "0.0" }, { "midLowFreq", "3000.0" },
    { "midHighGain", "-1.5" }, { "midHighMS", "0.0" }, { "midHighFreq", "9000.0" },
    { "highGain", "7.0" }, { "highMS", "0.0" }, { "highFreq", "20000.0" },
};

// The same numbers as the text above, as floats. Each of the twelve differs from its value in the
// starting state, so a whole document taken must notify twelve times; keep that so when changing
// either table.
const Values loaded { { "lowGain", -12.0f }, { "lowMS", 0.0f }, { "lowFreq", 200.0f },
                      { "midLowGain", 12.0f }, { "midLowMS", 0.0f }, { "midLowFreq", 3000.0f },
                      { "midHighGain", -1.5f }, { "midHighMS", 0.0f }, { "midHighFreq", 9000.0f },
                      { "highGain", 7.0f }, { "highMS", 0.0f }, { "highFreq", 20000.0f } };

// Constants in one file are initialised in the order of their definition, so this must stay below
// the prolog and the parameters it is built from.
const std::string loadedText = document (loadedParams);

// The loaded document with one parameter's element replaced (or dropped, for an empty replacement).
std::string withParam (const std::string& id, const std::string& replacement)
{
    auto params = loadedParams;
    std::string text = prolog + "<eqvts>";
    // The replacement goes in as it is, so it may be broken markup or several elements: the
    // unknown "width" parameter gets in by replacing lowMS with lowMS and a second element.
    for (const auto& [pid, value] : params)
        text += pid == id ? replacement : param (pid, value);
    return text + "</eqvts>";
}

// States an expected result by its exceptions. A parameter missing from the document is listed
// with the value from before the load, one clamped to its range with the limit.
Values loadedExcept (const Values& overrides)
{
    auto values = loaded;
    for (const auto& [id, value] : overrides)
        values[id] = value;
    return values;
}

// The loaded document with text before, between and after its elements, and inside one.
std::string textAroundEveryElement()
{
    std::string text = prolog + "<eqvts>text";
    // Puts an escaped ampersand after every element, and gives lowFreq text before, between and
    // after two children. The children must survive a later save, and the text must not.
    for (const auto& [id, value] : loadedParams)
        text += (id == "lowFreq" ? "<PARAM id=\"lowFreq\" value=\"200.0\">a<inner/>b<inner/>c</PARAM>" : param (id, value)) + " &amp; ";
    return text + "</eqvts>";
}

// Forty attributes more, a0="0" to a39="39".
const std::string manyAttributes = []
{
    // Each attribute brings its own leading space, so the whole string can follow another
    // attribute directly.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return text;
}();

// Each of the twelve elements carries the same forty names, so a check for duplicates has to work
// per element: the names repeat across the document, but never within one tag.
std::string withAttributesOnEveryParam()
{
    std::string text = prolog + "<eqvts>";
    for (const auto& [id, value] : loadedParams)
        text += "<PARAM id=\"" + id + "\" value=\"" + value + "\"" + manyAttributes + "/>";
    return text + "</eqvts>";
}

// The framework's own encoding of binary data, which a "base64:" attribute holds.
const std::string base64Hi = juce::MemoryBlock ("hi", 2).toBase64Encoding().toStdString();

// One block and its expected outcome. A result lists all twelve values, not just the changed ones;
// without a result, the block must be refused and the pieces are not looked at.
struct LoadCase
{
    const char* name;
    std::string block; // bytes (a MemoryBlock would outlive the framework's leak checks in the test registry)
    std::optional<Values> result;               // empty: the block is ignored
    std::vector<std::string> savedAfterwards;   // pieces that a later save must contain, in this order
};

// Values out of range are clamped, not refused: 25000 for midHighFreq gives 10000, and an infinite
// highGain gives 12. NaN falls back to the default, 0 for highGain, as does a PARAM without a
// value, 15000 for highFreq. The long negative exponent makes the number vanish to 0, which clamps
// to highFreq's lower limit of 10000. A PARAM that is absent altogether is different: its
// parameter keeps the value it had, and the next save appends it at the end.
std::vector<LoadCase> loadCases()
{
    // The count of 4 is needed because the literal contains zeros. The field claims 16 bytes of
    // text, of which the eight-byte block has none and the nine-byte block just a zero.
    const auto magicAndLength = std::string ("VC2!") + std::string ("\x10\0\0\0", 4);
    // The true length of the text, from which the cases with a wrong length field are derived.
    const auto n = (uint32_t) loadedText.size();

    // A length beyond the block's end is accepted, but zero or a set top bit is refused. Ten
    // characters fewer cut into the last PARAM, since the closing root tag takes eight. Where a
    // substring starts 7 past the prolog, it skips the opening root tag too, so highFreq and
    // lowGain occur twice with equal values. The character references spell -12.0: 45 is the minus
    // sign and hex 32 the digit 2. In the nesting cases the root counts as one level, so 31
    // elements inside it make 32.
    return {
        { "WholeDocument", envelopeBytes (loadedText), loaded, { prolog + "<eqvts>" + param ("lowGain", "-12.0") } },
        { "EmptyBlock", std::string(), {}, {} },
        { "EightBytes", magicAndLength, {}, {} },
        { "NineBytesOfEnvelope", magicAndLength + std::string (1, '\0'), {}, {} },
        { "PlainXmlWithoutEnvelope", loadedText, {}, {} },
        { "WrongMagic", envelopeBytes (loadedText, {}, "VC1!"), {}, {} },
        { "LengthZero", envelopeBytes (loadedText, 0u), {}, {} },
        { "LengthWithTopBitSet", envelopeBytes (loadedText, 0x80000000u | n), {}, {} },
        { "LengthAllOnes", envelopeBytes (loadedText, 0xffffffffu), {}, {} },
        { "LengthLargerThanTheBytes", envelopeBytes (loadedText, n + 1000), loaded, {} },
        { "LengthCutsTheXml", envelopeBytes (loadedText, n - 10), {}, {} },
        { "LengthCutsOnlyATrailingComment", envelopeBytes (loadedText + "<!-- tail -->", n), loaded, {} },
        { "TextStartsWithZero", envelopeBytes (std::string (1, '\0') + loadedText), {}, {} },
        { "EmptyText", envelopeBytes (""), {}, {} },
        { "UnparsableText", envelopeBytes (prolog + "<eqvts><PARAM id=\"lowGain\" value=\"1.0\"></eqvts>"), {}, {} },
        { "RootInCapitals", envelopeBytes (document (loadedParams, "EQVTS")), loaded, { prolog + "<EQVTS>", "</EQVTS>" } },
        { "OtherRoot", envelopeBytes (document (loadedParams, "eqvts2")), {}, {} },
        { "MissingParam", envelopeBytes (withParam ("midLowFreq", "")), loadedExcept ({ { "midLowFreq", 500.0f } }),
          { param ("midLowMS", "0.0") + param ("midHighGain", "-1.5"), param ("midLowFreq", "500.0") + "</eqvts>" } },
        { "ParamIdInOtherCase", envelopeBytes (withParam ("lowFreq", param ("LOWFREQ", "30.0"))), loadedExcept ({ { "lowFreq", 50.0f } }),
          { param ("LOWFREQ", "30.0"), param ("lowFreq", "50.0") + "</eqvts>" } },
        { "ParamWithoutValue", envelopeBytes (withParam ("highFreq", "<PARAM id=\"highFreq\"/>")), loadedExcept ({ { "highFreq", 15000.0f } }),
          { param ("highFreq", "15000.0") } },
        { "ValueAboveRange", envelopeBytes (withParam ("midHighFreq", param ("midHighFreq", "25000.0"))),
          loadedExcept ({ { "midHighFreq", 10000.0f } }), { param ("midHighFreq", "10000.0") } },
        { "ValueBelowRange", envelopeBytes (withParam ("lowGain", param ("lowGain", "-40.0"))), loadedExcept ({ { "lowGain", -12.0f } }),
          { param ("lowGain", "-12.0") } },
        { "MidSideAboveRange", envelopeBytes (withParam ("lowMS", param ("lowMS", "3.0"))), loadedExcept ({ { "lowMS", 1.0f } }), {} },
        { "InfiniteValue", envelopeBytes (withParam ("highGain", param ("highGain", "inf"))), loadedExcept ({ { "highGain", 12.0f } }), {} },
        { "ExponentOfManyDigits", envelopeBytes (withParam ("highFreq", param ("highFreq", "1.5e-0566666666666"))),
          loadedExcept ({ { "highFreq", 10000.0f } }), { param ("highFreq", "10000.0") } },
        { "LargeExponentOfManyDigits", envelopeBytes (withParam ("lowGain", param ("lowGain", "2e+0000000000000000000000001"))),
          loadedExcept ({ { "lowGain", 12.0f } }), {} },
        { "NotANumberValue", envelopeBytes (withParam ("highGain", param ("highGain", "nan"))), loadedExcept ({ { "highGain", 0.0f } }), {} },
        { "TextContentDropped",
          envelopeBytes (prolog + "<eqvts>stray" + param ("highFreq", "20000.0") + "<PARAM id=\"lowGain\" value=\"-12.0\">inner</PARAM>"
                         + document (loadedParams).substr (prolog.size() + 7)),
          loaded, { "<eqvts><PARAM id=\"highFreq\" value=\"20000.0\"/><PARAM id=\"lowGain\" value=\"-12.0\"/>" } },
        { "TextAroundEveryElementDropped", envelopeBytes (textAroundEveryElement()), loaded,
          { "<eqvts>" + param ("lowGain", "-12.0") + param ("lowMS", "0.0"),
            "<PARAM id=\"lowFreq\" value=\"200.0\"><inner/><inner/></PARAM>" + param ("midLowGain", "12.0"),
            param ("highMS", "0.0") + param ("highFreq", "20000.0") + "</eqvts>" } },
        { "Base64AttributeKeptAsData", envelopeBytes (withParam ("lowMS", "<PARAM id=\"lowMS\" value=\"0.0\" base64:note=\"" + base64Hi + "\"/>")),
          loaded, { "<PARAM id=\"lowMS\" value=\"0.0\" base64:note=\"" + base64Hi + "\"/>" } },
        { "DuplicateAttributeFortyApart", envelopeBytes (withParam ("lowMS", "<PARAM id=\"lowMS\" value=\"0.0\"" + manyAttributes + " id=\"x\"/>")),
          {}, {} },
        { "SameFortyAttributesOnEveryParam", envelopeBytes (withAttributesOnEveryParam()), loaded,
          { "<eqvts><PARAM id=\"lowGain\" value=\"-12.0\"" + manyAttributes + "/>" } },
        { "UnknownIdKept", envelopeBytes (withParam ("lowMS", param ("lowMS", "0.0") + param ("width", "2.0"))), loaded,
          { param ("width", "2.0") } },
        // Only well-formed XML is read: the framework's lenient parser would take these and assert.
        { "ElementNameStartingWithADigit", envelopeBytes (withParam ("lowMS", param ("lowMS", "0.0") + "<0x/>")), {}, {} },
        { "AttributeNameStartingWithADot", envelopeBytes (withParam ("lowMS", "<PARAM id=\"lowMS\" value=\"0.0\" .x=\"1\"/>")), {}, {} },
        { "UnquotedValue", envelopeBytes (withParam ("lowMS", "<PARAM id=\"lowMS\" value=0.0/>")), {}, {} },
        { "DuplicateAttribute", envelopeBytes (withParam ("lowMS", "<PARAM id=\"lowMS\" value=\"0.0\" value=\"1.0\"/>")), {}, {} },
        { "MismatchedEndTag", envelopeBytes (withParam ("lowMS", "<PARAM id=\"lowMS\" value=\"0.0\"></PARAMS>")), {}, {} },
        { "EntityFromADtd",
          envelopeBytes ("<?xml version=\"1.0\"?><!DOCTYPE eqvts [<!ENTITY e \"&#60;x/>\">]>" + document (loadedParams).substr (prolog.size())),
          {}, {} },
        { "ReferenceToNoCharacter", envelopeBytes (withParam ("lowMS", param ("lowMS", "&#0;"))), {}, {} },
        { "CharacterReferences", envelopeBytes (withParam ("lowGain", param ("lowGain", "&#45;1&#x32;.0"))), loaded, {} },
        { "CommentsAndNoProlog", envelopeBytes ("<!-- a --> " + document (loadedParams).substr (prolog.size()) + " <!-- b -->"), loaded, {} },
        { "NestedThirtyTwoDeep", envelopeBytes (withParam ("lowMS", param ("lowMS", "0.0") + nestedElements (31))), loaded, {} },
        { "NestedThirtyThreeDeep", envelopeBytes (withParam ("lowMS", param ("lowMS", "0.0") + nestedElements (32))), {}, {} },
        { "InvalidUtf8", envelopeBytes (withParam ("lowGain", "<PARAM id=\"lowGain\" value=\"-12.0\" note=\"\xff\xfe\"/>")), {}, {} },
        { "LoneContinuationByte", envelopeBytes (withParam ("lowGain", "<PARAM id=\"lowGain\" value=\"-12.0\" note=\"x\x80y\"/>")), {}, {} },
        { "TruncatedUtf8Sequence", envelopeBytes (withParam ("lowGain", "<PARAM id=\"lowGain\" value=\"-12.0\" note=\"\xc3\"/>")), {}, {} },
        // Overlong forms and encoded surrogates are no UTF-8; the framework's strings would keep
        // the bytes of the first and write them back cut short, as no UTF-8 either.
        { "OverlongUtf8InAName", envelopeBytes (withParam ("midLowMS", "<PAR\xc1\xb2 id=\"midLowMS\" value=\"0.0\"/>")), {}, {} },
        { "OverlongUtf8InAValue", envelopeBytes (withParam ("lowGain", "<PARAM id=\"lowGain\" value=\"-12.0\" note=\"\xe0\x80\xaf\"/>")), {}, {} },
        { "Utf8EncodedSurrogate", envelopeBytes (withParam ("lowGain", "<PARAM id=\"lowGain\" value=\"-12.0\" note=\"\xed\xa0\x80\"/>")), {}, {} },
        { "ValidUtf8", envelopeBytes (withParam ("lowGain", "<PARAM id=\"lowGain\" value=\"-12.0\" note=\"\xc3\xa9\"/>")), loaded,
          { "note=\"&#233;\"" } }, // written back as a character reference
    };
}

class Loading : public ::testing::TestWithParam<LoadCase> {};

// Every block meets the same starting state. A refused block must leave no trace at all; an
// accepted one is checked in its values, notifications, sound and next save, and that save must
// load again.
TEST_P (Loading, BlockIsTakenOrIgnoredAsAWhole)
{
    const auto& c = GetParam();
    CountingProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setValues (processor, before);
    const auto savedBefore = save (processor);
    // Setting the starting values has notified already; from here on, only the load counts.
    processor.calls.clear();

    load (processor, raw (c.block));

    const auto after = valuesOf (processor);
    const auto saved = textOf (save (processor));

    // A refusal is all or nothing: even if most of the document was readable, no value may have
    // moved, nobody may have been notified, and the save must read as before.
    if (! c.result.has_value())
    {
        EXPECT_EQ (after, before);
        EXPECT_TRUE (processor.calls.empty());
        EXPECT_EQ (saved, textOf (savedBefore));
        return;
    }

    EXPECT_EQ (after, *c.result);

    // parameterChanged once for each value that differs, and only for those.
    for (const auto& row : ParameterIds::parameterTable)
        EXPECT_EQ (processor.calls[row.id], before.at (row.id) != c.result->at (row.id) ? 1 : 0) << row.id;

    // The bands mirror the loaded values: the processor sounds as they do.
    auto reference = referenceFor (after);
    EXPECT_EQ (SignalHelpers::firstDifferenceFromReference (processor, reference), -1);

    // Each search starts behind the previous match, so the pieces must follow one another without
    // overlapping; other text may stand between them.
    size_t position = 0;
    for (const auto& piece : c.savedAfterwards)
    {
        const auto found = saved.find (piece, position);
        ASSERT_NE (found, std::string::npos) << "missing or out of order: " << piece << "\nin: " << saved;
        position = found + piece.size();
    }

    // What a later save writes loads back to the same values.
    CountingProcessor other;
    // Wraps the saved text in a fresh envelope with the right length and loads it into a processor
    // still at its defaults, so no value can be right merely because it was there before.
    load (other, envelope (saved));
    EXPECT_EQ (valuesOf (other), after);
}

INSTANTIATE_TEST_SUITE_P (Blocks, Loading, ::testing::ValuesIn (loadCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Names past ASCII: the framework's parser takes a letter there only when the C
// library's locale says it is one. A block it cannot parse is refused as a whole,
// and the state in force (with an element this build does not know) stays.
struct ForeignNameCase
{
    const char* name;
    const char* locale;
    const char* element; // UTF-8
    bool taken;
};

// The test framework finds this by overload and prints the case's name. Otherwise it would dump
// the struct's bytes, here mostly pointers that say nothing to a reader.
void PrintTo (const ForeignNameCase& c, std::ostream* os) { *os << c.name; }

class ForeignNames : public ::testing::TestWithParam<ForeignNameCase> {};

// First puts a state with an extra element in force, then loads one that differs in lowGain and
// holds the element under test. Whether lowGain is 9 or still -6 tells which state won, and the
// save tells whether it did so completely.
TEST_P (ForeignNames, BlockIsTakenOnlyWhenTheParserReadsItAndARefusalKeepsTheStateInForce)
{
    const auto& c = GetParam();

    // The locale belongs to the whole process, so it must be put back however the test ends,
    // including by a skip or a failed assertion. The old name is copied into a string because a
    // later call may overwrite the one returned.
    struct LocaleRestorer
    {
        const std::string previous = std::setlocale (LC_CTYPE, nullptr);
        ~LocaleRestorer() { std::setlocale (LC_CTYPE, previous.c_str()); }
    } restorer;

    // Comes after the restorer is built, which has to record the old locale first. A null result
    // leaves the locale unchanged, and machines differ in which locales they have.
    if (std::setlocale (LC_CTYPE, c.locale) == nullptr)
        GTEST_SKIP() << "no locale " << c.locale;

    CountingProcessor processor;
    auto inForce = defaultParams;
    // The defaults are in ID order, which puts lowGain at index 4, after the three "high" entries
    // and lowFreq.
    inForce[4].second = "-6.0"; // lowGain
    const auto inForceText = document (inForce);
    // The closing root tag is 8 characters long: it is cut off, the extra element added and the
    // tag written again.
    load (processor, envelope (inForceText.substr (0, inForceText.size() - 8) + "<KEPT note=\"from before\"/></eqvts>"));
    const auto savedBefore = textOf (save (processor));
    // Makes sure that the extra element was really taken in. If it were lost here already, the
    // comparison after a refusal could not show that a refusal keeps it.
    ASSERT_NE (savedBefore.find ("<KEPT note=\"from before\"/>"), std::string::npos);

    auto incoming = defaultParams;
    incoming[4].second = "9.0";
    const auto incomingText = document (incoming);
    load (processor, envelope (incomingText.substr (0, incomingText.size() - 8) + "<" + c.element + "/></eqvts>"));

    const auto savedAfter = textOf (save (processor));

    if (c.taken)
    {
        EXPECT_FLOAT_EQ (processor.valueTreeState.getRawParameterValue (ParameterIds::lowGain)->load(), 9.0f);
        // The new element has to come back in the save as the same UTF-8 bytes, not just be
        // tolerated while loading.
        EXPECT_NE (savedAfter.find (std::string ("<") + c.element + "/>"), std::string::npos) << savedAfter;
    }
    else
    {
        EXPECT_FLOAT_EQ (processor.valueTreeState.getRawParameterValue (ParameterIds::lowGain)->load(), -6.0f);
        // Equal text covers the kept element and every parameter, so nothing of the refused block
        // got in.
        EXPECT_EQ (savedAfter, savedBefore);
    }
}

// The first two cases use the same element and differ only in the locale, so nothing else can
// explain their different outcomes. The plain ASCII name shows that the C locale does not refuse
// unknown elements as such.
const ForeignNameCase foreignNameCases[] {
    { "LetterUnderCLocale", "C", "PAR\xc5\xb2", false },         // U+0172: no letter to the C locale
    { "LetterUnderUtf8Locale", "C.UTF-8", "PAR\xc5\xb2", true },
    { "MiddleDotUnderUtf8Locale", "C.UTF-8", "PAR\xc2\xb7M", false }, // an XML name character, no letter
    { "AsciiName", "C", "PARX", true },
};

INSTANTIATE_TEST_SUITE_P (Blocks, ForeignNames, ::testing::ValuesIn (foreignNameCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The second load finds every value in place already, so it must notify nobody; the calls from the
// first are cleared in between.
TEST (SavedState, LoadsAnyNumberOfTimes)
{
    CountingProcessor processor;
    const auto block = envelope (loadedText);

    load (processor, block);
    processor.calls.clear();
    load (processor, block);

    EXPECT_EQ (valuesOf (processor), loaded);
    EXPECT_TRUE (processor.calls.empty());
}

// The order is the point here: the values arrive while no sample rate has been given, so preparing
// must design the filters from them. Both chains then get the same noise and must agree to the
// bit.
TEST (SavedState, LoadBeforeFirstPrepareReachesTheFiltersAtTheDeviceRate)
{
    MirroredProcessor processor;
    load (processor, envelope (loadedText));
    processor.prepareBoth (48000.0, 512);

    auto product = SignalHelpers::makeNoise (2, 2048, 4), expected = product;
    SignalHelpers::process (processor, product);
    processor.reference.process (expected);
    EXPECT_EQ (SignalHelpers::firstBitDifference (product, expected), -1);

    // Band 4 was loaded at +7 dB, 20 kHz: a shelf designed at 48 kHz passes half its dB gain at its corner.
    const auto coefficients = BandFilter::rounded (BandFilter::designExact (3, 48000.0, 20000.0, juce::Decibels::decibelsToGain (7.0f)));
    // The coefficients are designed here directly, so this last part checks the design at 48 kHz
    // by a known property and not by comparing two chains.
    const auto* c = coefficients.coefficients;
    // One sample of delay at 20 kHz, as a point on the unit circle: a turn of -150 degrees at 48
    // kHz.
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * 20000.0 / 48000.0);
    // The first three coefficients are the numerator and the last two the feedback part, whose
    // leading coefficient is 1 and is not stored.
    const auto h = ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z1 * z1)
                   / (1.0 + (double) c[3] * z1 + (double) c[4] * z1 * z1);
    // Half of 7 dB is 3.5 dB, and 10 to the power 3.5/20, or 7/40, is a gain of about 1.496.
    EXPECT_NEAR (std::abs (h), std::pow (10.0, 7.0 / 40.0), 1e-4);
}
} // namespace
