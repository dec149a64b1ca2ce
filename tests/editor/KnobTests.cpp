/*
 * Draws the rotary knob straight into off-screen images and checks single pixels against geometry
 * worked out here independently. renderKnob fills the image with a background colour and runs the
 * drawing code once; along turns a knob angle and distance into a point, and pixelAt reads the
 * pixel there. The parameterised fixture renders one picture per size and position, and its tests
 * each examine one feature of it. The remaining tests compare whole renders, vary the slider's
 * skew, or compare colours with the stock look and feel.
 */
#include "EditorTestSupport.h"

#include "MyLookAndFeel.h"

#include <vector>

namespace
{
using editortest::colourNear;
using editortest::pi;

// The framework's default rotary travel, which the editor keeps.
constexpr float startAngle = 1.2f * pi;
// The end runs past 2 pi so that the travel is one unbroken range through the top: 216 to 504
// degrees, with position 0.5 at exactly 360, straight up.
constexpr float endAngle = 2.8f * pi;

// Red and green are both zero here, so the red read from a grey dot blended over it shows how much
// of the pixel the dot covers.
const juce::Colour background { 0xff0000ff }; // a colour the knob never uses
const juce::Colour dotGrey { 0xff808080 };

juce::Image renderKnob (int width, int height, float position, double skew = 1.0, bool enabled = true)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    MyLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setSkewFactor (skew);
    slider.setEnabled (enabled);
    // The slider is never shown. It only carries the skew and enabled state, while the position
    // goes in separately as a fraction of the travel.
    lookAndFeel.drawRotarySlider (g, 0, 0, width, height, position, startAngle, endAngle, slider);
    return image;
}

// The point at a distance from the centre along a framework angle (0 up, clockwise).
juce::Point<float> along (juce::Point<float> centre, float angle, float distance)
{
    // Image y grows downwards, hence the minus: angle 0 gives (0, -distance), above the centre,
    // and pi gives a point straight below it.
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    // Pixel n covers n up to n + 1, so flooring finds the pixel that contains the point; rounding
    // could pick its neighbour.
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
}

// The knob's own measures for a 72-wide area: radius (36 - 4) * 0.85.
constexpr float radius = 27.2f;
// These come to about 30.8 and 22.7 pixels. They hold for the 72 by 88 cases too, because the
// smaller side sets the radius.
constexpr float dotDistance = radius * 1.17f - 1.0f; // dot centres
constexpr float pointerMiddle = radius * (1.0f - 0.33f / 2.0f);

struct KnobCase
{
    int width, height;
    float position;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case as, say, "72x88 at
// 0.5".
void PrintTo (const KnobCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " at " << c.position; }

class KnobDrawing : public ::testing::TestWithParam<KnobCase>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        image = renderKnob (c.width, c.height, c.position);
        centre = { (float) c.width * 0.5f, (float) c.height * 0.5f };
        angle = startAngle + c.position * (endAngle - startAngle);
        editortest::saveIfRequested (image, juce::String ("knob-") + juce::String (c.width) + "x"
                                                + juce::String (c.height) + "-" + juce::String (c.position) + ".png");
    }

    juce::Image image;
    juce::Point<float> centre;
    float angle = 0.0f;
};

TEST_P (KnobDrawing, BodyIsShadedFromTopToBottom)
{
    const juce::Colour top { 0xff2b2d31 }, bottom { 0xff18181c };
    const auto bodyTop = centre.y - radius;

    for (const auto offset : { juce::Point<float> (0, -16), { -14, 0 }, { 14, 0 }, { 0, 14 } })
    {
        const auto p = centre + offset;
        // The gradient is compared at the middle of the pixel row. With the centre at 36 the body
        // starts at 8.8, so offset -16 reads row 20: (20.5 - 8.8) / 54.4 is about 0.215 of the way
        // down.
        const auto proportion = (std::floor (p.y) + 0.5f - bodyTop) / (2.0f * radius);
        EXPECT_TRUE (colourNear (pixelAt (image, p), top.interpolatedWith (bottom, proportion), 3))
            << "at " << p.toString();
    }

    // Outside the knob and its dots nothing is drawn.
    for (const auto corner : { juce::Point<int> (1, 1), { image.getWidth() - 2, 1 },
                               { 1, image.getHeight() - 2 }, { image.getWidth() - 2, image.getHeight() - 2 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), background);
}

TEST_P (KnobDrawing, RimIsLightAtTheTopAndDarkAtTheBottom)
{
    // 1.5 thick, centred on the radius: it covers most of the pixel row just inside each end.
    // The pointer hides the top of the rim at the middle position, so look just beside it.
    const auto x = (int) centre.x + 1;
    // For the square knob the ends are at 8.8 and 63.2, giving rows 8 and 63. The rim spans 8.05
    // to 9.55 at the top, so row 7 must stay background.
    const auto topRow = (int) std::floor (centre.y - radius);
    const auto bottomRow = (int) std::floor (centre.y + radius);

    const auto rimTop = image.getPixelAt (x, topRow);
    const auto rimBottom = image.getPixelAt (x, bottomRow);
    EXPECT_GT (rimTop.getRed(), 60);
    EXPECT_GT (rimTop.getGreen(), 60);
    EXPECT_LT (rimBottom.getRed(), 20);
    EXPECT_LT (rimBottom.getGreen(), 20);

    // Just outside the rim is untouched.
    EXPECT_EQ (image.getPixelAt (x, topRow - 1), background);
    EXPECT_EQ (image.getPixelAt (x, bottomRow + 1), background);
}

TEST_P (KnobDrawing, PointerLiesAlongThePositionsAngle)
{
    // The pointer is the only near-white thing in the picture.
    juce::Point<double> sum;
    int count = 0;
    int brightest = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The smallest channel is high only for near-white pixels: the blue background scores
            // 0 and a grey dot at most 128, both well under the threshold of 170.
            const auto level = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
            brightest = juce::jmax (brightest, (int) level);

            if (level > 170)
            {
                sum += { x + 0.5, y + 0.5 };
                ++count;
            }
        }
    }

    // Stops here if hardly any pointer was found, which also keeps the division below from
    // dividing by zero.
    ASSERT_GE (count, 8);
    const auto middle = (sum / (double) count).toFloat() - centre;
    // Swapping the usual atan2 arguments undoes what along does: a middle straight above the
    // centre gives 0, and angles grow clockwise.
    const auto measuredAngle = std::atan2 (middle.x, -middle.y); // framework convention
    const auto expectedAngle = std::remainder (angle, 2.0f * pi);

    // The difference is wrapped again because two nearly equal directions either side of straight
    // down would otherwise differ by almost 2 pi. At this distance 0.06 radians is about 1.4
    // pixels.
    EXPECT_NEAR (std::remainder (measuredAngle - expectedAngle, 2.0f * pi), 0.0f, 0.06f);
    EXPECT_NEAR (middle.getDistanceFromOrigin(), pointerMiddle, 1.5f);

    // The pointer's shading stays fixed: pointing up it is nearly white, lower down greyer.
    if (GetParam().position == 0.5f)
        EXPECT_GE (brightest, 240);
    else
        EXPECT_LT (brightest, 235);
}

TEST_P (KnobDrawing, TwentyOneDotsMarkTheTravel)
{
    for (int i = 0; i <= 20; ++i)
    {
        const auto dotAngle = startAngle + (float) i / 20.0f * (endAngle - startAngle);
        const auto dot = pixelAt (image, along (centre, dotAngle, dotDistance));

        // A dot of diameter 2 covers at least three quarters of the pixel holding its centre.
        EXPECT_GE (dot.getRed(), 92) << "dot " << i;
        // Three quarters of grey 128 over zero red is 96, and full cover is 128; the limits of 92
        // and 132 leave a little room for rounding.
        EXPECT_LE (dot.getRed(), 132) << "dot " << i;
        EXPECT_EQ (dot.getRed(), dot.getGreen()) << "dot " << i;

        if (i < 20)
        {
            // Half a step on from the dot. Neighbours are about 7.7 pixels apart, so this point is
            // nearly 4 from either, well clear of dots 1 pixel in radius.
            const auto gapAngle = dotAngle + (endAngle - startAngle) / 40.0f;
            EXPECT_EQ (pixelAt (image, along (centre, gapAngle, dotDistance)), background) << "gap after dot " << i;
        }
    }

    // No dot outside the travel, straight down.
    EXPECT_EQ (pixelAt (image, along (centre, pi, dotDistance)), background);
}

INSTANTIATE_TEST_SUITE_P (MyLookAndFeel, KnobDrawing, ::testing::Values (
    KnobCase { 72, 72, 0.0f }, KnobCase { 72, 72, 0.5f }, KnobCase { 72, 72, 1.0f },
    KnobCase { 72, 88, 0.0f }, KnobCase { 72, 88, 0.5f }, KnobCase { 72, 88, 1.0f }),
    [] (const auto& testInfo)
    {
        const auto& c = testInfo.param;
        // Test names cannot contain a decimal point, so the position becomes a whole percentage,
        // as in 72x88_at_50percent.
        return std::to_string (c.width) + "x" + std::to_string (c.height) + "_at_"
             + std::to_string ((int) (c.position * 100)) + "percent";
    });

TEST (MyLookAndFeel, ATallAreaDrawsTheSquareKnobCentredInIt)
{
    for (const auto position : { 0.0f, 0.3f, 1.0f })
    {
        const auto square = renderKnob (72, 72, position);
        const auto tall = renderKnob (72, 88, position);

        for (int y = 0; y < 88; ++y)
            for (int x = 0; x < 72; ++x)
            {
                // The spare 16 rows split into 8 above and 8 below. A shift by whole pixels leaves
                // the edge smoothing unchanged, so exact equality can be demanded.
                const auto inSquare = y - 8 >= 0 && y - 8 < 72 ? square.getPixelAt (x, y - 8) : background;
                ASSERT_EQ (tall.getPixelAt (x, y), inSquare) << "x " << x << " y " << y << " position " << position;
            }
    }
}

TEST (MyLookAndFeel, ADisabledKnobLooksTheSame)
{
    const auto enabled = renderKnob (72, 72, 0.7f);
    const auto disabled = renderKnob (72, 72, 0.7f, 1.0, false);

    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 72; ++x)
            ASSERT_EQ (enabled.getPixelAt (x, y), disabled.getPixelAt (x, y)) << "x " << x << " y " << y;
}

TEST (MyLookAndFeel, DotsFollowTheSkewFactor)
{
    // With skew 0.5 dot i sits at sqrt(i / 20) of the travel.
    const auto image = renderKnob (72, 72, 0.0f, 0.5);
    const juce::Point<float> centre { 36.0f, 36.0f };

    // Dot 0 is left out because the skew does not move it. Dot 1 moves from 0.05 to about 0.224 of
    // the travel, so the even places of dots 1 to 4, up to 0.2, all lie empty before it.
    for (int i = 1; i <= 4; ++i)
    {
        const auto skewed = startAngle + std::sqrt ((float) i / 20.0f) * (endAngle - startAngle);
        const auto even = startAngle + (float) i / 20.0f * (endAngle - startAngle);
        const auto dot = pixelAt (image, along (centre, skewed, dotDistance));
        EXPECT_GE (dot.getRed(), 92) << "dot " << i;
        EXPECT_EQ (pixelAt (image, along (centre, even, dotDistance)), background) << "dot " << i;
    }
}

TEST (MyLookAndFeel, LeavesEverythingElseToLookAndFeelV4)
{
    MyLookAndFeel mine;
    juce::LookAndFeel_V4 plain;

    // Comparing with a plain instance avoids writing the library's default colours down here.
    for (const int id : { (int) juce::ComboBox::backgroundColourId, (int) juce::ComboBox::textColourId,
                          (int) juce::Slider::textBoxTextColourId, (int) juce::Slider::textBoxBackgroundColourId,
                          (int) juce::ResizableWindow::backgroundColourId, (int) juce::PopupMenu::backgroundColourId })
        EXPECT_EQ (mine.findColour (id), plain.findColour (id)) << "colour id " << id;
}
} // namespace
