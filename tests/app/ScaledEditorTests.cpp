// The editor drawn and used at a scale above 100 %: its picture and its knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "AppTestFixture.h"
#include "GUIEditor.h"

namespace
{
using namespace std::chrono_literals;

// The framework's splash covers the editor's lower right for its first seconds.
constexpr auto splashTime = 6s;
// The editor's top-left corner in the window at 100 %, below the 1-pixel border and
// the 26-pixel title bar, while the input is unmuted (no strip).
constexpr int editorLeft = 1, editorTop = 1 + AppProcess::titleBarHeight;
// Where the editor draws its picture, at 100 %.
constexpr int pictureX = 4, pictureY = 8;

// The controls that the editor draws over its picture, at 100 %.
std::vector<juce::Rectangle<int>> editorControls (std::vector<juce::Rectangle<int>>* knobs = nullptr)
{
    ReferenceProcessor reference;
    const auto editor = std::make_unique<GUIEditor> (reference.get(), reference.get().valueTreeState);
    std::vector<juce::Rectangle<int>> controls;

    for (auto* child : editor->getChildren())
    {
        if (! child->isVisible())
            continue;

        controls.push_back (child->getBounds());

        if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && knobs != nullptr && slider->isRotary())
            knobs->push_back (slider->getBounds());
    }

    return controls;
}

// The parameters whose values differ between two stored states.
std::vector<juce::String> changedParameters (const juce::String& before, const juce::String& after)
{
    const auto a = decodeState (before), b = decodeState (after);
    std::vector<juce::String> changed;

    if (a.xml == nullptr || b.xml == nullptr)
        return { "(state unreadable)" };

    for (auto* parameter : a.xml->getChildIterator())
    {
        const auto id = parameter->getStringAttribute ("id");
        auto* other = b.xml->getChildByAttribute ("id", id);

        if (other == nullptr || other->getDoubleAttribute ("value") != parameter->getDoubleAttribute ("value"))
            changed.push_back (id);
    }

    return changed;
}
} // namespace

TEST_F (AppTest, PictureAt200PercentIsPixelIdenticalToTheEmbeddedPicture)
{
    writeJackSettings (false);
    auto file = settings();
    file.setInterfaceScale (200);
    file.save();

    auto& started = startApp();
    std::this_thread::sleep_for (splashTime);
    const auto window = started.display().capture (started.mainWindow());
    ASSERT_TRUE (window.has_value());

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (VELMORAEQ_PICTURE_PNG));
    ASSERT_TRUE (picture.isValid());
    const auto controls = editorControls();
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

    // The picture holds two pixels per unit: at 200 % one picture pixel per screen pixel.
    const int left = 2 * (editorLeft + pictureX), top = 2 * (editorTop + pictureY);
    size_t compared = 0, differing = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const juce::Point<int> unit ((x / 2) + pictureX, (y / 2) + pictureY);
            const auto colour = pixels.getPixelColour (x, y);

            // Controls are drawn over it; where it is not opaque, the background shows.
            if (colour.getAlpha() != 255
                || std::any_of (controls.begin(), controls.end(), [&] (const auto& c) { return c.expanded (1).contains (unit); }))
                continue;

            ++compared;
            differing += window->at (left + x, top + y) != (colour.getARGB() & 0xffffffu);
        }
    }

    std::printf ("%zu picture pixels compared, %zu differ\n", compared, differing);
    EXPECT_GT (compared, (size_t) (picture.getWidth() * picture.getHeight() / 3));
    EXPECT_EQ (differing, 0u);
}

struct KnobDragCase
{
    int percent;
};

void PrintTo (const KnobDragCase& c, std::ostream* os) { *os << c.percent << " %"; }

class ScaledKnobDrag : public AppTest, public ::testing::WithParamInterface<KnobDragCase> {};

TEST_P (ScaledKnobDrag, MovesThatKnobAlone)
{
    const double scale = GetParam().percent / 100.0;
    const auto initial = ReferenceProcessor().stateAsBase64();
    writeJackSettings (false, initial);
    auto file = settings();
    file.setInterfaceScale (GetParam().percent);
    file.save();

    std::vector<juce::Rectangle<int>> knobs;
    editorControls (&knobs);
    ASSERT_FALSE (knobs.empty());

    auto& started = startApp();
    std::this_thread::sleep_for (500ms);

    // A vertical drag upwards from the middle of the last knob (the high shelf's frequency).
    const auto knob = knobs.back().getCentre();
    const auto x = (int) std::lround ((editorLeft + knob.x) * scale), y = (int) std::lround ((editorTop + knob.y) * scale);

    const auto result = runProcess ({ "xdotool", "mousemove", "--window", std::to_string (started.mainWindow()),
                                      std::to_string (x), std::to_string (y), "sleep", "0.3", "mousedown", "1",
                                      "sleep", "0.1", "mousemove_relative", "--", "0", "-20", "sleep", "0.1",
                                      "mousemove_relative", "--", "0", "-40", "sleep", "0.2", "mouseup", "1" },
                                    { { "DISPLAY", xDisplay() } }, 10s);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    std::this_thread::sleep_for (300ms);
    closeAppWithCloseButton();

    const auto changed = changedParameters (initial, settings().value ("filterState"));
    ASSERT_EQ (changed.size(), 1u) << "the drag changed " << changed.size() << " parameters";
}

INSTANTIATE_TEST_SUITE_P (App, ScaledKnobDrag, ::testing::Values (KnobDragCase { 200 }, KnobDragCase { 150 }),
                          [] (const auto& info) { return "Percent" + std::to_string (info.param.percent); });
