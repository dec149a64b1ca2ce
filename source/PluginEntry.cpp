#include "GUIEditor.h"
#include "PluginProcessor.h"

// The processor as the application and the plug-ins make it: with its editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraEqAudioProcessor ([] (VelmoraEqAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                        { return new GUIEditor (processor, processor.valueTreeState); });
}
