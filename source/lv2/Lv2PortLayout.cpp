/*
 * Lists the ranged parameters in processor order without the bypass; position i is control port 4
 * + i.
 */
#include "Lv2PortLayout.h"

Lv2PortLayout::Lv2PortLayout (juce::AudioProcessor& processor)
{
    const auto* bypass = processor.getBypassParameter();

    for (auto* parameter : processor.getParameters())
        if (parameter != bypass)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                parameters.push_back (ranged);
}
