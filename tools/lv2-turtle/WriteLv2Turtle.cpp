// Writes the LV2 bundle's data files from the processor itself, at build time:
//   velmoraeq-lv2-turtle BUNDLE_FOLDER BINARY_NAME

#include "Lv2Turtle.h"

#include <iostream>
#include <memory>


int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE_FOLDER BINARY_NAME\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! Lv2Turtle (*processor, JucePlugin_LV2URI, argv[2]).writeTo (bundle))
    {
        std::cerr << "cannot write the data files into " << bundle.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
