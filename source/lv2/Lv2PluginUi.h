#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/ui/ui.h>

#include <memory>

class Lv2Plugin;

// The processor's own editor as an X11 UI, embedded in the window the host gives.
// It reaches the processor through instance-access; a parameter changed in the
// editor is reported to the host at its port, so that the host's view and its
// saved port values follow.
class Lv2PluginUi : private juce::AudioProcessorListener
{
public:
    Lv2PluginUi (Lv2Plugin& plugin, void* parentWindow, LV2UI_Write_Function writeFunction,
                 LV2UI_Controller controller, const LV2UI_Resize* resize);
    ~Lv2PluginUi() override;

    LV2UI_Widget getWidget() const;

    // The host's UI thread, regularly.
    int idle();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    Lv2Plugin& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool publishingPortChanges = false;
};
