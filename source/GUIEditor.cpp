/*
 * Builds the plug-in window from one table. The constructor walks controlTable to create and place
 * the knobs and selectors, adds the meters and picture, then walks the bands' parameter ids and
 * binds each control through rowForParameter. That order matters, because an attachment takes a
 * reference to a control that must already exist. The destructor releases attachments before
 * controls. Positions are set once, so resized has nothing to do, and paint only draws the
 * backdrop behind the children.
 */
#include "GUIEditor.h"

#include <BinaryData.h>

#include <cstring>

#include "ParameterIds.h"

namespace
{
constexpr int editorWidth = 695;
constexpr int editorHeight = 280;

// Where the picture is drawn, stretched in each direction on its own.
constexpr int pictureX = 4, pictureY = 8, pictureWidth = 684, pictureHeight = 272;

const juce::Colour fillColour { 0xff323e44 };
} // namespace

// In creation order, which is also the children's order.
const std::array<GUIEditor::ControlRow, 12>& GUIEditor::controlTable()
{
    using E = GUIEditor;
    namespace P = ParameterIds;

    // Built on the first call and shared by every editor, since a pointer to member names a slot
    // in the class, not in one instance. Each row fills either the slider pair or the combo-box
    // pair and leaves the other null. Other methods test slider or sliderAttachment for null to
    // tell the two kinds apart, so a new row must fill exactly one whole pair.
    static const std::array<ControlRow, 12> rows {{
        { "lowGain slider",      { 66, 137, 72, 88 },  P::lowGain,     &E::lowGainSlider,     &E::lowGainAttachment,     nullptr, nullptr },
        { "LowFreq",             { 64, 43, 80, 83 },   P::lowFreq,     &E::lowFreqSlider,     &E::lowFreqAttachment,     nullptr, nullptr },
        { "lowMS combo box",     { 66, 239, 75, 16 },  P::lowMS,       nullptr, nullptr, &E::lowMSComboBox,     &E::lowMSAttachment },
        { "HighFreq",            { 390, 46, 80, 80 },  P::highFreq,    &E::highFreqSlider,    &E::highFreqAttachment,    nullptr, nullptr },
        { "highGain slider",     { 392, 137, 72, 88 }, P::highGain,    &E::highGainSlider,    &E::highGainAttachment,    nullptr, nullptr },
        { "highMS combo box",    { 388, 238, 80, 16 }, P::highMS,      nullptr, nullptr, &E::highMSComboBox,    &E::highMSAttachment },
        { "MidLowFreq",          { 170, 46, 80, 80 },  P::midLowFreq,  &E::midLowFreqSlider,  &E::midLowFreqAttachment,  nullptr, nullptr },
        { "midLowGain slider",   { 174, 137, 73, 88 }, P::midLowGain,  &E::midLowGainSlider,  &E::midLowGainAttachment,  nullptr, nullptr },
        { "midLowMS combo box",  { 172, 238, 80, 16 }, P::midLowMS,    nullptr, nullptr, &E::midLowMSComboBox,  &E::midLowMSAttachment },
        { "MidHighFreq",         { 279, 46, 80, 80 },  P::midHighFreq, &E::midHighFreqSlider, &E::midHighFreqAttachment, nullptr, nullptr },
        { "midHighGain slider",  { 284, 137, 72, 88 }, P::midHighGain, &E::midHighGainSlider, &E::midHighGainAttachment, nullptr, nullptr },
        { "midHighMS combo box", { 280, 238, 80, 16 }, P::midHighMS,   nullptr, nullptr, &E::midHighMSComboBox, &E::midHighMSAttachment },
    }};

    return rows;
}

const GUIEditor::ControlRow& GUIEditor::rowForParameter (const char* parameterId)
{
    for (const auto& row : controlTable())
        if (std::strcmp (row.parameterId, parameterId) == 0)
            return row;

    // In a release build the assertion is gone and an unknown id gets the first row, the low gain
    // knob, so the returned reference is still valid.
    jassertfalse; // every parameter of a band has a control
    return controlTable().front();
}

GUIEditor::GUIEditor (VelmoraEqAudioProcessor& owner, juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (owner),
      eqProcessor (owner),
      valueTreeState (state)
{
    for (const auto& row : controlTable())
    {
        if (row.slider != nullptr)
        {
            auto& slider = this->*row.slider;
            slider = std::make_unique<juce::Slider> (row.name);
            addAndMakeVisible (*slider);
            setUpKnob (*slider);
            slider->setBounds (row.bounds);
        }
        else
        {
            auto& comboBox = this->*row.comboBox;
            comboBox = std::make_unique<juce::ComboBox> (row.name);
            addAndMakeVisible (*comboBox);
            // Adds the items now, so that they are in place when the attachment pushes the current
            // value.
            setUpSelector (*comboBox);
            comboBox->setBounds (row.bounds);
        }
    }

    inputMeter = std::make_unique<Meter>();
    addAndMakeVisible (*inputMeter);
    inputMeter->setName ("input Meter");
    inputMeter->setBounds (542, 41, 23, 127);

    outputMeter = std::make_unique<Meter>();
    addAndMakeVisible (*outputMeter);
    outputMeter->setName ("output Meter");
    outputMeter->setBounds (593, 41, 23, 127);

    // Decoded once; the cache hands the same image to a second editor.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::resource_GUIEditor_equalizzatore28agoV2_png,
                                                       BinaryData::resource_GUIEditor_equalizzatore28agoV2_pngSize);

    // Children without a look of their own inherit this one, so setting it on the editor covers
    // them.
    setLookAndFeel (&myLookAndFeel);

    // The meter holds only a pointer to the processor's level, so the processor must outlive it.
    inputMeter->levelSource = &eqProcessor.inputLevel;

    // Band by band: gain, frequency, mid/side. Each attachment pushes the current value at once.
    for (const auto& band : ParameterIds::bandParameterIds)
    {
        for (const auto* id : { band.gain, band.freq, band.ms })
        {
            const auto& row = rowForParameter (id);

            if (row.slider != nullptr)
                this->*row.sliderAttachment = std::make_unique<SliderAttachment> (valueTreeState, id, *(this->*row.slider));
            else
                this->*row.comboBoxAttachment = std::make_unique<ComboBoxAttachment> (valueTreeState, id, *(this->*row.comboBox));
        }
    }

    outputMeter->levelSource = &eqProcessor.outputLevel;

    setSize (editorWidth, editorHeight);
}

GUIEditor::~GUIEditor()
{
    // myLookAndFeel is a member and is destroyed before the Component base, so the base must stop
    // referring to it first.
    setLookAndFeel (nullptr);

    // No attachment may outlive its control.
    for (const auto& band : ParameterIds::bandParameterIds)
    {
        // Members are destroyed in reverse order of declaration, which would take the controls
        // before the attachments declared ahead of them, hence the explicit resets.
        for (const auto* id : { band.gain, band.freq, band.ms })
        {
            const auto& row = rowForParameter (id);

            if (row.sliderAttachment != nullptr)
                (this->*row.sliderAttachment).reset();
            else
                (this->*row.comboBoxAttachment).reset();
        }
    }

    for (const auto& row : controlTable())
    {
        if (row.slider != nullptr)
            (this->*row.slider).reset();
        else
            (this->*row.comboBox).reset();
    }

    inputMeter.reset();
    outputMeter.reset();
}

void GUIEditor::setUpKnob (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // False keeps the text box editable, so a value can be typed in.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
}

void GUIEditor::setUpSelector (juce::ComboBox& comboBox)
{
    comboBox.setEditableText (false);
    comboBox.setJustificationType (juce::Justification::centredLeft);
    comboBox.setTextWhenNothingSelected (juce::translate ("Mid/Side"));
    comboBox.setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
    // Ids start at 1 because JUCE uses 0 for no selection.
    comboBox.addItem (juce::translate ("Mid"), 1);
    comboBox.addItem (juce::translate ("Side"), 2);
    comboBox.addListener (this);
}

void GUIEditor::paint (juce::Graphics& g)
{
    // The picture covers x 4 to 688 and y 8 to 280 of a 695 by 280 window, so this fill shows as a
    // strip of 4 pixels on the left, 7 on the right and 8 at the top, or over the whole window
    // when the picture is not valid.
    g.fillAll (fillColour);

    // Opaque, so the picture is drawn at full opacity.
    g.setColour (juce::Colours::black);

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, pictureX, pictureY, pictureWidth, pictureHeight,
                     0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void GUIEditor::resized()
{
}

void GUIEditor::comboBoxChanged (juce::ComboBox*)
{
    // The selector attachments carry the selection to the parameters.
}
