// Writes the state fuzzer's seed corpus: saved states made by the processor
// itself, plus variants of them that exercise the loader's edge cases.
// Usage: VelmoraEQStateSeeds <output directory>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "SignalHelpers.h"

#include <iostream>

namespace
{
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The default state with the XML changed by `edit`.
template <typename Edit>
juce::MemoryBlock edited (Edit&& edit)
{
    // Each call starts from a freshly made default block, so a seed differs from the default state
    // only by its own edit.
    auto xml = xmlOf (SignalHelpers::stateBlockFor ({}));
    edit (*xml);
    return blockOf (*xml);
}

// The returned element still belongs to `root`. A null comes back when no child has exactly this
// id, and the edits below use the result unchecked, so the ids they name must be in the default
// state.
juce::XmlElement* paramElement (juce::XmlElement& root, const char* id)
{
    return root.getChildByAttribute ("id", id);
}
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 means wrong usage; 1, further down, means that a seed could not be written.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <output directory>\n";
        return 2;
    }

    // Declared ahead of the seeds so that the framework is running before the first state is made
    // and shuts down after everything below is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory, while an absolute one is
    // taken as it stands.
    const juce::File directory (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    directory.createDirectory();

    std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds {
        { "default", SignalHelpers::stateBlockFor ({}) },
        { "all-side-extremes", SignalHelpers::stateBlockFor ({ { ParameterIds::lowGain, 12.0f }, { ParameterIds::lowMS, 1.0f }, { ParameterIds::lowFreq, 20.0f },
                                           { ParameterIds::midLowGain, -12.0f }, { ParameterIds::midLowMS, 1.0f }, { ParameterIds::midLowFreq, 3000.0f },
                                           { ParameterIds::midHighGain, 12.0f }, { ParameterIds::midHighMS, 1.0f }, { ParameterIds::midHighFreq, 10000.0f },
                                           { ParameterIds::highGain, -12.0f }, { ParameterIds::highMS, 1.0f }, { ParameterIds::highFreq, 20000.0f } }) },
        { "fractions", SignalHelpers::stateBlockFor ({ { ParameterIds::lowGain, 0.3f }, { ParameterIds::midLowMS, 0.5f }, { ParameterIds::highFreq, 12345.6f },
                                   { ParameterIds::midHighMS, 0.000001f } }) },
        { "root-in-capitals", edited ([] (juce::XmlElement& x) { x.setTagName ("EQVTS"); }) },
        { "missing-param", edited ([] (juce::XmlElement& x) { x.removeChildElement (paramElement (x, ParameterIds::lowFreq), true); }) },
        { "id-in-other-case", edited ([] (juce::XmlElement& x) { paramElement (x, ParameterIds::highGain)->setAttribute ("id", "HIGHGAIN"); }) },
        { "param-without-value", edited ([] (juce::XmlElement& x) { paramElement (x, ParameterIds::midLowFreq)->removeAttribute ("value"); }) },
        { "values-out-of-range", edited ([] (juce::XmlElement& x)
          {
              // Values are set as text, so the loader has to parse these spellings itself, "nan"
              // and "inf" included.
              paramElement (x, ParameterIds::lowFreq)->setAttribute ("value", "1.0e9");
              paramElement (x, ParameterIds::highGain)->setAttribute ("value", "-40.0");
              paramElement (x, ParameterIds::lowMS)->setAttribute ("value", "nan");
              paramElement (x, ParameterIds::midLowGain)->setAttribute ("value", "inf");
          }) },
        { "unknown-param", edited ([] (juce::XmlElement& x)
          {
              // The new element is owned by the tree it was added to, so nothing here deletes it.
              auto* extra = x.createNewChildElement ("PARAM");
              extra->setAttribute ("id", "width");
              extra->setAttribute ("value", 2.0);
          }) },
    };

    // The default state again, with a length field that overstates the text.
    auto longLength = SignalHelpers::stateBlockFor ({});
    // The block starts with two 32-bit little-endian words, a marker and the text's length,
    // followed by the text and a terminating zero. An honest length is the block size less 9: a
    // block of 1000 bytes holds 991 bytes of text, and here claims 1100.
    static_cast<juce::uint32*> (longLength.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) longLength.getSize() + 100);
    seeds.emplace_back ("length-past-the-end", longLength);

    for (const auto& [name, block] : seeds)
    {
        const auto file = directory.getChildFile ("seed-" + name);

        // Running the tool again replaces seeds of the same name and leaves other files in the
        // folder alone. The first failure ends the run, which also catches an output folder that
        // could not be created.
        if (! file.replaceWithData (block.getData(), block.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    std::cout << seeds.size() << " seeds written to " << directory.getFullPathName() << "\n";
    return 0;
}
