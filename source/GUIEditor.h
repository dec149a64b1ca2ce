#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

#include "ChannelSelectorAttachment.h"
#include "Meter.h"
#include "MyLookAndFeel.h"
#include "PluginProcessor.h"

// The plug-in's editor: the front-panel picture with, for each band, a frequency knob, a gain
// knob and a mid/side selector bound to the band's parameters, and the input and output meters.
// Everything is placed once, at fixed positions that match the picture.
class GUIEditor : public juce::AudioProcessorEditor,
                  public juce::ComboBox::Listener
{
public:
    GUIEditor (VelmoraEqAudioProcessor& owner, juce::AudioProcessorValueTreeState& state);
    ~GUIEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;

    // The decoded picture, shared with the image cache.
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = ChannelSelectorAttachment;

    // One knob or selector: its name, place and parameter, and the members that hold it
    // and its attachment (a knob uses the slider pair, a selector the combo-box pair).
    struct ControlRow
    {
        const char* name;
        juce::Rectangle<int> bounds;
        const char* parameterId;
        std::unique_ptr<juce::Slider> GUIEditor::* slider;
        std::unique_ptr<SliderAttachment> GUIEditor::* sliderAttachment;
        std::unique_ptr<juce::ComboBox> GUIEditor::* comboBox;
        std::unique_ptr<ComboBoxAttachment> GUIEditor::* comboBoxAttachment;
    };

    static const std::array<ControlRow, 12>& controlTable();
    static const ControlRow& rowForParameter (const char* parameterId);

    void setUpKnob (juce::Slider& slider);
    void setUpSelector (juce::ComboBox& comboBox);

    VelmoraEqAudioProcessor& eqProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    MyLookAndFeel myLookAndFeel;

    // Declared ahead of their controls; the destructor releases them first.
    std::unique_ptr<SliderAttachment> lowGainAttachment;
    std::unique_ptr<SliderAttachment> lowFreqAttachment;
    std::unique_ptr<ComboBoxAttachment> lowMSAttachment;
    std::unique_ptr<SliderAttachment> midLowGainAttachment;
    std::unique_ptr<SliderAttachment> midLowFreqAttachment;
    std::unique_ptr<ComboBoxAttachment> midLowMSAttachment;
    std::unique_ptr<SliderAttachment> midHighGainAttachment;
    std::unique_ptr<SliderAttachment> midHighFreqAttachment;
    std::unique_ptr<ComboBoxAttachment> midHighMSAttachment;
    std::unique_ptr<SliderAttachment> highGainAttachment;
    std::unique_ptr<SliderAttachment> highFreqAttachment;
    std::unique_ptr<ComboBoxAttachment> highMSAttachment;

    std::unique_ptr<juce::Slider> lowGainSlider;
    std::unique_ptr<juce::Slider> lowFreqSlider;
    std::unique_ptr<juce::ComboBox> lowMSComboBox;
    std::unique_ptr<juce::Slider> highFreqSlider;
    std::unique_ptr<juce::Slider> highGainSlider;
    std::unique_ptr<juce::ComboBox> highMSComboBox;
    std::unique_ptr<juce::Slider> midLowFreqSlider;
    std::unique_ptr<juce::Slider> midLowGainSlider;
    std::unique_ptr<juce::ComboBox> midLowMSComboBox;
    std::unique_ptr<juce::Slider> midHighFreqSlider;
    std::unique_ptr<juce::Slider> midHighGainSlider;
    std::unique_ptr<juce::ComboBox> midHighMSComboBox;

    std::unique_ptr<Meter> inputMeter;
    std::unique_ptr<Meter> outputMeter;

    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE (GUIEditor)
};
