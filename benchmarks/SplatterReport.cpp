// Prints the splatter of scenarios S1 to S5: the processor, and the plain chain
// that applies each block's settings at once (as the processor once did).
#include <juce_events/juce_events.h>

#include "Splatter.h"

#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("%-4s %12s %14s   %s\n", "", "processor", "plain chain", "scenario");

    for (const auto& scenario : Splatter::scenarios())
    {
        const auto processor = Splatter::makeProcessorSubject();
        const auto reference = Splatter::makeReferenceSubject();
        const auto smoothed = Splatter::run (scenario, *processor);
        const auto abrupt = Splatter::run (scenario, *reference);
        std::printf ("%-4s %9.1f dB %11.1f dB   %s\n", scenario.name.c_str(), smoothed, abrupt, scenario.description.c_str());
    }

    return 0;
}
