#pragma once

// The framework's StandalonePluginHolder (processor, device manager, player, the
// audio settings dialog and the state files), without its application class: the
// framework's header is meant to be included after its module headers.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
