/*
 * Checks the editor's fixed layout, the set-up of its controls and what it draws. Two tables, one
 * of controls and one of outlines in the background picture, feed tests that run once for each
 * row. Controls are checked by their bounds and the picture by sampling pixels of a rendered
 * image, so moving either one means updating the numbers for both. Other tests set a parameter and
 * look for the knob's pointer, read the text boxes, compare the pictures of two editors, and build
 * an editor under a translation.
 */
#include "EditorTestSupport.h"

#include "Meter.h"
#include "MyLookAndFeel.h"
#include "ParameterIds.h"

namespace
{
using editortest::colourNear;
using editortest::findChildNamed;
using editortest::pi;

// Both are written as alpha, red, green, blue. The fill is compared exactly in the strips, while
// the green is compared with a tolerance, because thin outlines blend with their background.
const juce::Colour fillColour { 0xff323e44 };
const juce::Colour panelGreen { 0xff94c11f };

// GoogleTest makes a new fixture for each test, so parameters changed in one test are back at
// their defaults in the next. The editor refers to the processor and has to be declared after it.
class EditorFixture : public ::testing::Test
{
protected:
    VelmoraEqAudioProcessor processor;
    GUIEditor editor { processor, processor.valueTreeState };

};

TEST_F (EditorFixture, HasItsFixedSize)
{
    EXPECT_EQ (editor.getWidth(), 695);
    EXPECT_EQ (editor.getHeight(), 280);
    EXPECT_FALSE (editor.isResizable());
    // Four bands with three controls each, plus two meters: the rows of controlCases. A control
    // added to the editor needs a row there as well as a new count here.
    EXPECT_EQ (editortest::countOwnChildren (editor), 14);
}

enum class Kind { knob, selector, meter };

struct ControlCase
{
    // Used with getChildComponent, so adding a child in the middle shifts the index of those after
    // it.
    int index; // creation order, which is the child order
    const char* name;
    Kind kind;
    juce::Rectangle<int> bounds;
    const char* parameterId; // null for the meters
};

void PrintTo (const ControlCase& c, std::ostream* os) { *os << c.name; }

// Bounds are x, y, width and height in editor pixels. They are not regular from band to band:
// LowFreq is 83 high where the other frequency knobs are 80, and the low selector is 75 wide where
// the others are 80. Don't work out one band's row from another's.
const ControlCase controlCases[] {
    { 0,  "lowGain slider",      Kind::knob,     { 66, 137, 72, 88 },  ParameterIds::lowGain },
    { 1,  "LowFreq",             Kind::knob,     { 64, 43, 80, 83 },   ParameterIds::lowFreq },
    { 2,  "lowMS combo box",     Kind::selector, { 66, 239, 75, 16 },  ParameterIds::lowMS },
    { 3,  "HighFreq",            Kind::knob,     { 390, 46, 80, 80 },  ParameterIds::highFreq },
    { 4,  "highGain slider",     Kind::knob,     { 392, 137, 72, 88 }, ParameterIds::highGain },
    { 5,  "highMS combo box",    Kind::selector, { 388, 238, 80, 16 }, ParameterIds::highMS },
    { 6,  "MidLowFreq",          Kind::knob,     { 170, 46, 80, 80 },  ParameterIds::midLowFreq },
    { 7,  "midLowGain slider",   Kind::knob,     { 174, 137, 73, 88 }, ParameterIds::midLowGain },
    { 8,  "midLowMS combo box",  Kind::selector, { 172, 238, 80, 16 }, ParameterIds::midLowMS },
    { 9,  "MidHighFreq",         Kind::knob,     { 279, 46, 80, 80 },  ParameterIds::midHighFreq },
    { 10, "midHighGain slider",  Kind::knob,     { 284, 137, 72, 88 }, ParameterIds::midHighGain },
    { 11, "midHighMS combo box", Kind::selector, { 280, 238, 80, 16 }, ParameterIds::midHighMS },
    { 12, "input Meter",         Kind::meter,    { 542, 41, 23, 127 }, nullptr },
    { 13, "output Meter",        Kind::meter,    { 593, 41, 23, 127 }, nullptr },
};

// EditorFixture is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EditorControls : public EditorFixture,
                       public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P (EditorControls, SitsAtItsPlaceWithItsName)
{
    const auto& c = GetParam();
    auto* component = editor.getChildComponent (c.index);
    // getChildComponent gives null for an index out of range, and the checks below dereference the
    // pointer, so the test has to stop here.
    ASSERT_NE (component, nullptr);

    EXPECT_EQ (component->getName(), juce::String (c.name));
    EXPECT_EQ (component->getBounds(), c.bounds);
    EXPECT_TRUE (component->isVisible());

    switch (c.kind)
    {
        case Kind::knob:     EXPECT_NE (dynamic_cast<juce::Slider*> (component), nullptr); break;
        case Kind::selector: EXPECT_NE (dynamic_cast<juce::ComboBox*> (component), nullptr); break;
        case Kind::meter:    EXPECT_NE (dynamic_cast<Meter*> (component), nullptr); break;
    }

    // Everything draws with the editor's look-and-feel, inherited rather than set per child.
    EXPECT_EQ (&component->getLookAndFeel(), &editor.getLookAndFeel());
    // The check before this one would also pass if both used JUCE's default look-and-feel; this
    // one rules that out.
    EXPECT_NE (dynamic_cast<MyLookAndFeel*> (&component->getLookAndFeel()), nullptr);
}

TEST_P (EditorControls, IsSetUpForItsKind)
{
    const auto& c = GetParam();
    auto* component = editor.getChildComponent (c.index);
    ASSERT_NE (component, nullptr);

    // The branch follows the component's real type, not the kind in the table, which the test
    // above compares. Only sliders look up parameterId, so the meters' null is never used.
    if (auto* slider = dynamic_cast<juce::Slider*> (component))
    {
        auto* parameter = processor.valueTreeState.getParameter (c.parameterId);
        ASSERT_NE (parameter, nullptr);
        const auto range = parameter->getNormalisableRange();

        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider->isTextBoxEditable());
        EXPECT_EQ (slider->getTextBoxWidth(), 80);
        EXPECT_EQ (slider->getTextBoxHeight(), 20);
        // The slider works in double and the parameter's range in float, so the slider's values
        // are narrowed before comparing.
        EXPECT_FLOAT_EQ ((float) slider->getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) slider->getMaximum(), range.end);
        EXPECT_FLOAT_EQ ((float) slider->getValue(), parameter->convertFrom0to1 (parameter->getValue()));

        const auto rotary = slider->getRotaryParameters();
        // Angles run clockwise from the top. The travel is 1.6 pi, or 288 degrees, and its middle,
        // 2 pi, points straight up.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.2f * pi);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.8f * pi);
        EXPECT_TRUE (slider->getTooltip().isEmpty());
    }
    else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (component))
    {
        EXPECT_FALSE (comboBox->isTextEditable());
        EXPECT_EQ (comboBox->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
        // Both texts are checked although an item is selected and the list is not empty, so
        // neither is on show at this point.
        EXPECT_EQ (comboBox->getTextWhenNothingSelected(), "Mid/Side");
        EXPECT_EQ (comboBox->getTextWhenNoChoicesAvailable(), "(no choices)");
        ASSERT_EQ (comboBox->getNumItems(), 2);
        EXPECT_EQ (comboBox->getItemText (0), "Mid");
        EXPECT_EQ (comboBox->getItemId (0), 1);
        EXPECT_EQ (comboBox->getItemText (1), "Side");
        EXPECT_EQ (comboBox->getItemId (1), 2);
        EXPECT_EQ (comboBox->getSelectedId(), 1); // every band starts on mid
        EXPECT_TRUE (comboBox->getTooltip().isEmpty());
    }
    else
    {
        auto* meter = dynamic_cast<Meter*> (component);
        ASSERT_NE (meter, nullptr);
        // Compares addresses, not levels: swapped meters would be caught even while both levels
        // are equal. Index 12 is the input meter's row in controlCases.
        EXPECT_EQ (meter->levelSource, c.index == 12 ? &processor.inputLevel : &processor.outputLevel);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so the space goes:
// "lowGain slider" becomes "lowGainslider". Names must still differ once stripped.
INSTANTIATE_TEST_SUITE_P (GUIEditor, EditorControls, ::testing::ValuesIn (controlCases),
                          [] (const auto& testInfo)
                          {
                              return juce::String (testInfo.param.name).retainCharacters (
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
                                  .toStdString();
                          });

TEST_F (EditorFixture, FillColourShowsOnlyInTheStripsBesideThePicture)
{
    editortest::saveIfRequested (editortest::snapshot (editor), "editor.png");
    const auto image = editortest::paintOnly (editor);

    for (int y = 0; y < 280; ++y)
    {
        for (int x = 0; x < 695; ++x)
        {
            // The strips are 4 pixels wide on the left, 8 high at the top and 7 wide on the right
            // (688 to 694). There is none at the bottom, which leaves 684 x 272 for the picture.
            const auto inStrip = x < 4 || y < 8 || x >= 688;

            if (inStrip)
            {
                // ASSERT ends the test at the first wrong pixel; EXPECT would report each one of a
                // strip that is off.
                ASSERT_EQ (image.getPixelAt (x, y), fillColour) << "x " << x << " y " << y;
            }
        }
    }

    // The picture starts right beside the strips and reaches the bottom edge.
    for (const auto p : { juce::Point<int> (4, 140), { 687, 140 }, { 300, 8 }, { 300, 279 }, { 4, 279 }, { 687, 279 } })
        EXPECT_GT (editortest::colourDistance (image.getPixelAt (p.x, p.y), fillColour), 12) << p.toString();
}

// The most yellow-green pixel around a point, so that an outline may land a pixel either way.
juce::Colour greenestNear (const juce::Image& image, juce::Point<int> p)
{
    // Starts from the centre and replaces it only with a strictly closer colour, so on a tie the
    // centre is kept.
    auto best = image.getPixelAt (p.x, p.y);

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = image.getPixelAt (p.x + dx, p.y + dy);

            if (editortest::colourDistance (c, panelGreen) < editortest::colourDistance (best, panelGreen))
                best = c;
        }

    return best;
}

struct OutlineCase
{
    const char* what;
    juce::Point<int> onOutline;   // editor pixels
    juce::Point<int> offOutline;  // a few pixels away, on the plain background
};

void PrintTo (const OutlineCase& c, std::ostream* os) { *os << c.what; }

// The two points of a row are 4 or 5 pixels apart along one axis. As greenestNear looks one pixel
// to each side, the search around the second point stays at least 3 pixels from the first; keep
// that gap when adding rows.
const OutlineCase outlineCases[] {
    { "frame left",            { 10, 150 },  { 15, 150 } },
    { "frame right",           { 682, 150 }, { 677, 150 } },
    { "frame top",             { 300, 14 },  { 300, 9 } },
    { "frame bottom",          { 300, 275 }, { 300, 271 } },
    { "low panel left",        { 57, 180 },  { 53, 180 } },
    { "low panel right",       { 148, 180 }, { 152, 180 } },
    { "low panel top",         { 100, 19 },  { 100, 23 } },
    { "low panel bottom",      { 100, 270 }, { 100, 266 } },
    { "mid-low panel left",    { 166, 180 }, { 162, 180 } },
    { "mid-low panel right",   { 256, 180 }, { 260, 180 } },
    { "mid-high panel left",   { 275, 180 }, { 271, 180 } },
    { "mid-high panel right",  { 365, 180 }, { 369, 180 } },
    { "high panel left",       { 384, 180 }, { 380, 180 } },
    { "high panel right",      { 474, 180 }, { 478, 180 } },
    { "meter housing left",    { 513, 100 }, { 508, 100 } },
    { "meter housing right",   { 645, 100 }, { 650, 100 } },
    { "meter housing top",     { 560, 19 },  { 560, 24 } },
    { "meter housing bottom",  { 560, 185 }, { 560, 190 } },
    { "input slot left",       { 533, 100 }, { 529, 100 } },
    { "input slot right",      { 574, 100 }, { 578, 100 } },
    { "input slot top",        { 553, 28 },  { 553, 24 } },
    { "input slot bottom",     { 553, 177 }, { 553, 181 } },
    { "output slot left",      { 584, 100 }, { 580, 100 } },
    { "output slot right",     { 626, 100 }, { 630, 100 } },
};

class PictureOutlines : public EditorFixture,
                        public ::testing::WithParamInterface<OutlineCase>
{
};

TEST_P (PictureOutlines, LandWhereTheControlsExpectThem)
{
    const auto& c = GetParam();
    const auto image = editortest::paintOnly (editor);

    // Outlines about one pixel thick may fall across two pixels: at least half coverage.
    EXPECT_TRUE (colourNear (greenestNear (image, c.onOutline), panelGreen, 64)) << c.what;
    // The same search is used here, so even the greenest of the nine pixels must be far from the
    // outline colour. Without this check a picture that was green all over would pass.
    EXPECT_GT (editortest::colourDistance (greenestNear (image, c.offOutline), panelGreen), 90) << c.what;
}

// Spaces and hyphens are dropped, as test names may not hold them: "mid-low panel left" becomes
// "midlowpanelleft".
INSTANTIATE_TEST_SUITE_P (GUIEditor, PictureOutlines, ::testing::ValuesIn (outlineCases),
                          [] (const auto& testInfo)
                          {
                              return juce::String (testInfo.param.what).retainCharacters (
                                         "abcdefghijklmnopqrstuvwxyz").toStdString();
                          });

TEST_F (EditorFixture, ControlsLieInsideTheirPanelsAndMetersInsideTheirSlots)
{
    struct Panel { int left, right; const char* knobs[3]; };
    // The left and right values are the outline columns from outlineCases, so the two tables have
    // to change together.
    const Panel panels[] {
        { 57, 148,  { "lowGain slider", "LowFreq", "lowMS combo box" } },
        { 166, 256, { "midLowGain slider", "MidLowFreq", "midLowMS combo box" } },
        { 275, 365, { "midHighGain slider", "MidHighFreq", "midHighMS combo box" } },
        { 384, 474, { "highGain slider", "HighFreq", "highMS combo box" } },
    };

    for (const auto& panel : panels)
        for (const auto* name : panel.knobs)
        {
            const auto bounds = findChildNamed (editor, name)->getBounds();
            EXPECT_GT (bounds.getX(), panel.left) << name;
            EXPECT_LT (bounds.getRight(), panel.right) << name;
            // Integer division rounds the panel's centre down: (57 + 148) / 2 is 102. LowFreq has
            // its centre at 64 + 40 = 104, which is 2 away and within the 4 allowed.
            EXPECT_NEAR (bounds.getCentreX(), (panel.left + panel.right) / 2, 4) << name;
        }

    // Rectangle takes a width and a height, hence the differences of the edges. Reduced by 2 on
    // each side, the input slot spans x 535 to 572 and y 31 to 175, and the meter, at 542 to 565
    // and 41 to 168, fits inside.
    const juce::Rectangle<int> inputSlot { 533, 29, 574 - 533, 177 - 29 };
    const juce::Rectangle<int> outputSlot { 584, 29, 626 - 584, 177 - 29 };
    EXPECT_TRUE (inputSlot.reduced (2).contains (findChildNamed (editor, "input Meter")->getBounds()));
    EXPECT_TRUE (outputSlot.reduced (2).contains (findChildNamed (editor, "output Meter")->getBounds()));
}

TEST_F (EditorFixture, KnobsDrawWithTheDefaultTravel)
{
    // The gain knob's drawing area is its bounds less the 20-pixel text box: 72 x 68.
    auto* knob = findChildNamed (editor, "lowGain slider");
    ASSERT_NE (knob, nullptr);
    const auto bounds = knob->getBounds();
    const juce::Point<float> centre { (float) bounds.getX() + 36.0f, (float) bounds.getY() + 34.0f };
    // Comes to 30 * 0.85 * 0.835, about 21.3 pixels from the centre. The factors have to agree
    // with the way the knob is drawn, or the samples miss the pointer.
    const auto pointerMiddle = (34.0f - 4.0f) * 0.85f * (1.0f - 0.33f / 2.0f);

    auto brightAt = [&] (float angle)
    {
        // A new snapshot for each call, because the parameter changes between calls.
        const auto image = editortest::snapshot (editor);
        // With angles clockwise from the top and y growing downwards, x takes the sine and y the
        // negative cosine.
        const auto p = centre + juce::Point<float> (pointerMiddle * std::sin (angle), -pointerMiddle * std::cos (angle));
        // The smaller of red and blue is high only for a whitish pixel. The panel green has a blue
        // of 0x1f, so it scores 31 and cannot pass for the pointer.
        return juce::jmin (image.getPixelAt ((int) p.x, (int) p.y).getRed(), image.getPixelAt ((int) p.x, (int) p.y).getBlue());
    };

    // 0 dB is the middle of the range: straight up.
    EXPECT_GT (brightAt (0.0f), 170);
    EXPECT_LT (brightAt (1.2f * pi), 100);

    // The lowest value turns the pointer to the start angle, so the bright and the dark spot
    // change places.
    processor.valueTreeState.getParameter (ParameterIds::lowGain)->setValueNotifyingHost (0.0f);
    EXPECT_GT (brightAt (1.2f * pi), 170);
    EXPECT_LT (brightAt (0.0f), 100);

    processor.valueTreeState.getParameter (ParameterIds::lowGain)->setValueNotifyingHost (1.0f);
    EXPECT_GT (brightAt (2.8f * pi), 170);
}

// JUCE's slider shows its value in a child Label. The fallback text makes a failed comparison say
// what was wrong, where an empty string would not.
juce::String textBoxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();

    return "(no text box)";
}

TEST_F (EditorFixture, KnobTextBoxesShowValuesThatFit)
{
    const std::pair<const char*, const char*> defaults[] {
        { "LowFreq", "110.00" },     { "MidLowFreq", "1600.00" }, { "MidHighFreq", "6500.00" },
        { "HighFreq", "15000.00" },  { "lowGain slider", "0.00" }, { "highGain slider", "0.00" },
    };

    for (const auto& [name, text] : defaults)
    {
        auto* slider = dynamic_cast<juce::Slider*> (findChildNamed (editor, name));
        ASSERT_NE (slider, nullptr) << name;
        EXPECT_EQ (textBoxText (*slider), text) << name;
    }

    auto* gain = dynamic_cast<juce::Slider*> (findChildNamed (editor, "midHighGain slider"));
    ASSERT_NE (gain, nullptr);
    // The gain runs from -12 to 12, so 0.1875 gives 0.1875 * 24 - 12 = -7.5.
    processor.valueTreeState.getParameter (ParameterIds::midHighGain)->setValueNotifyingHost (0.1875f);
    EXPECT_EQ (textBoxText (*gain), "-7.50");

    // Typed text still goes through the parameter.
    EXPECT_DOUBLE_EQ (gain->getValueFromText ("4.25"), 4.25);
}

TEST_F (EditorFixture, PictureIsDecodedOnceAndStaysSmall)
{
    const auto& image = editor.getBackgroundImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1368);
    EXPECT_EQ (image.getHeight(), 544);
    // At four bytes a pixel the picture takes 1368 * 544 * 4 = 2976768 bytes, below the limit of
    // 4194304. Its size is twice the 684 x 272 area that it covers in the editor.
    EXPECT_LE ((juce::int64) image.getWidth() * image.getHeight() * 4, (juce::int64) 4 * 1024 * 1024);

    // A second editor gets the same decoded picture from the image cache.
    GUIEditor second { processor, processor.valueTreeState };
    // Equal pointers mean that both editors share one block of pixels; two separate decodings
    // would look the same but differ here.
    EXPECT_EQ (second.getBackgroundImage().getPixelData(), image.getPixelData());
}
} // namespace

namespace
{
TEST (GUIEditor, SelectorTextsGoThroughTheTranslations)
{
    // LocalisedStrings takes ownership of the object. The mapping must be in place before the
    // editor is built, as that is when the texts are translated.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: Test\n"
        "\"Mid\" = \"Mitte\"\n"
        "\"Side\" = \"Seite\"\n"
        "\"Mid/Side\" = \"M/S\"\n"
        "\"(no choices)\" = \"(keine Wahl)\"\n", false));

    VelmoraEqAudioProcessor processor;
    auto editor = std::make_unique<GUIEditor> (processor, processor.valueTreeState);
    // Reset straight after construction, which also deletes the test mapping. It is global, so
    // this keeps it from other tests even if a check below ends this one early.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    auto* comboBox = dynamic_cast<juce::ComboBox*> (findChildNamed (*editor, "midHighMS combo box"));
    ASSERT_NE (comboBox, nullptr);
    EXPECT_EQ (comboBox->getItemText (0), "Mitte");
    EXPECT_EQ (comboBox->getItemText (1), "Seite");
    EXPECT_EQ (comboBox->getTextWhenNothingSelected(), "M/S");
    EXPECT_EQ (comboBox->getTextWhenNoChoicesAvailable(), "(keine Wahl)");

    // The binding goes by position, not by text.
    comboBox->setSelectedId (2, juce::sendNotificationSync);
    // The second item, shown as "Seite", still sets 1.0.
    EXPECT_EQ (processor.valueTreeState.getParameter (ParameterIds::midHighMS)->getValue(), 1.0f);
}
} // namespace
