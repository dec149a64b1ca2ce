#include "EditorTestSupport.h"

#include "Meter.h"

#include <atomic>
#include <optional>

namespace
{
using editortest::colourNear;

constexpr int meterWidth = 23;
constexpr int meterHeight = 127; // 125 rows inside the outline

const juce::Colour darkGreen { 0xff006400 };
const juce::Colour yellowGreen { 0xff9acd32 };
const juce::Colour red { 0xffff0000 };
const juce::Colour yellow { 0xffffff00 };
const juce::Colour outline { 0xff808080 };

// The bar's colour at pixel row y: dark green at the bottom edge, yellow-green at three
// quarters of the height, the top colour at the top edge.
juce::Colour gradientAtRow (int y, juce::Colour top)
{
    const auto position = ((float) meterHeight - ((float) y + 0.5f)) / (float) meterHeight;

    if (position <= 0.75f)
        return darkGreen.interpolatedWith (yellowGreen, position / 0.75f);

    return yellowGreen.interpolatedWith (top, (position - 0.75f) / 0.25f);
}

juce::Image renderMeter (const std::atomic<float>* source)
{
    Meter meter;
    meter.setSize (meterWidth, meterHeight);
    meter.levelSource = source;
    return editortest::snapshot (meter);
}

struct MeterCase
{
    const char* label;
    std::optional<float> level; // empty: the source is never set
    float barHeight;            // rows filled inside the outline
    juce::Colour topColour;
};

void PrintTo (const MeterCase& c, std::ostream* os) { *os << c.label; }

class MeterLevels : public ::testing::TestWithParam<MeterCase>
{
};

TEST_P (MeterLevels, BarHeightAndColoursFollowTheLevel)
{
    const auto& c = GetParam();
    std::atomic<float> level { c.level.value_or (0.0f) };
    const auto image = renderMeter (c.level.has_value() ? &level : nullptr);
    editortest::saveIfRequested (image, juce::String ("meter-") + c.label + ".png");

    ASSERT_EQ (image.getWidth(), meterWidth);
    ASSERT_EQ (image.getHeight(), meterHeight);

    // The outline stays whole, whatever the bar does.
    for (int x = 0; x < meterWidth; ++x)
    {
        EXPECT_EQ (image.getPixelAt (x, 0), outline) << "x " << x;
        EXPECT_EQ (image.getPixelAt (x, meterHeight - 1), outline) << "x " << x;
    }

    for (int y = 0; y < meterHeight; ++y)
    {
        EXPECT_EQ (image.getPixelAt (0, y), outline) << "y " << y;
        EXPECT_EQ (image.getPixelAt (meterWidth - 1, y), outline) << "y " << y;
    }

    // Rows wholly under the bar's top edge carry the gradient; rows wholly above are black.
    const auto barTop = (float) (meterHeight - 1) - c.barHeight;

    for (int y = 1; y < meterHeight - 1; ++y)
    {
        for (int x = 1; x < meterWidth - 1; x += 5)
        {
            const auto pixel = image.getPixelAt (x, y);

            if ((float) y >= std::ceil (barTop))
            {
                EXPECT_TRUE (colourNear (pixel, gradientAtRow (y, c.topColour), 6)) << "x " << x << " y " << y;
            }
            else if ((float) y + 1.0f <= barTop)
            {
                EXPECT_EQ (pixel, juce::Colours::black) << "x " << x << " y " << y;
            }
        }
    }
}

// Heights are (dB + 48) * 125 / 48, kept within 0 and 125.
INSTANTIATE_TEST_SUITE_P (Meter, MeterLevels, ::testing::Values (
    MeterCase { "fullScale",   1.0f,     125.0f,   red },
    MeterCase { "boosted",     2.0f,     125.0f,   red },
    MeterCase { "half",        0.5f,     109.318f, yellow },
    MeterCase { "minus20dB",   0.1f,     72.917f,  yellow },
    MeterCase { "minus48dB",   0.00398f, 0.0f,     yellow },
    MeterCase { "silence",     0.0f,     0.0f,     yellow },
    MeterCase { "negative",    -1.0f,    0.0f,     yellow },
    MeterCase { "unset",       std::nullopt, 0.0f, yellow }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (Meter, TopOfAFullBarIsRedOnlyAtOrAboveFullScale)
{
    std::atomic<float> level { 1.0f };
    const auto atFullScale = renderMeter (&level).getPixelAt (11, 1);
    level = 0.999f; // about -0.01 dB: the same height to the pixel, yellow on top
    const auto justBelow = renderMeter (&level).getPixelAt (11, 1);

    EXPECT_GT (atFullScale.getRed(), 230);
    EXPECT_LT (atFullScale.getGreen(), 40);
    EXPECT_GT (justBelow.getRed(), 230);
    EXPECT_GT (justBelow.getGreen(), 230);
}

TEST (Meter, ReadsTheSourceAtEveryPaint)
{
    std::atomic<float> level { 0.1f };
    Meter meter;
    meter.setSize (meterWidth, meterHeight);
    meter.levelSource = &level;

    // Row 40 lies above a -20 dB bar (top at 53.1) and below a full one.
    EXPECT_EQ (editortest::snapshot (meter).getPixelAt (11, 40), juce::Colours::black);
    level = 1.0f;
    EXPECT_NE (editortest::snapshot (meter).getPixelAt (11, 40), juce::Colours::black);
    level = 0.0f;
    EXPECT_EQ (editortest::snapshot (meter).getPixelAt (11, 40), juce::Colours::black);
}

TEST (Meter, IsOpaqueAndRepaintsAtTwentyHertz)
{
    Meter meter;
    EXPECT_TRUE (meter.isOpaque());
    EXPECT_TRUE (meter.isTimerRunning());
    EXPECT_EQ (meter.getTimerInterval(), 50);
    EXPECT_EQ (meter.levelSource, nullptr);
}
} // namespace
