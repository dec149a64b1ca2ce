// The level meters as the real application shows them on the screen, while audio
// flows through JACK.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "AppTestFixture.h"
#include "MeterPixels.h"
#include "SignalAnalysis.h"

namespace
{
using namespace std::chrono_literals;

// The framework's splash covers the meters' lower part for two seconds after the
// editor first shows, then fades for two more.
constexpr auto splashTime = 6s;

// The editor's top-left corner in the window while the input is unmuted: inside the
// 1-pixel border, below the title bar.
constexpr int editorLeft = 1, editorTop = 1 + AppProcess::titleBarHeight;

// Level values halve every 0.2 s: from -6 dB to below -48 dB takes 1.4 s.
constexpr auto fallTime = 3s;

const MeterPixels::Placement meters[] = { MeterPixels::inputMeter, MeterPixels::outputMeter };

std::string hex (std::uint32_t rgb)
{
    char text[8];
    std::snprintf (text, sizeof (text), "%06x", (unsigned) rgb);
    return text;
}

XDisplay::Image captureWindow (AppProcess& app)
{
    auto image = app.display().capture (app.mainWindow());

    if (! image.has_value())
        throw std::runtime_error ("the application's window could not be captured");

    return *image;
}

MeterPixels::Reading readMeter (const XDisplay::Image& image, const MeterPixels::Placement& meter)
{
    return MeterPixels::read (image, editorLeft + meter.x, editorTop + meter.y, meter);
}

void expectNoBars (const XDisplay::Image& image, const char* when)
{
    for (const auto& meter : meters)
    {
        SCOPED_TRACE (std::string (meter.name) + " meter, " + when);
        const auto reading = readMeter (image, meter);

        EXPECT_EQ (reading.litInsidePixels, 0) << "the inside must be black (" << reading.barRows << " bar rows)";
        EXPECT_EQ (reading.greyOutlinePixels, reading.outlinePixels) << "the outline must be grey";
    }
}
} // namespace

TEST_F (AppTest, MetersShowATonePlayingThroughTheApplicationAndNothingOnceItStops)
{
    writeJackSettings (false);
    auto& started = startApp();
    const auto shown = std::chrono::steady_clock::now();

    auto& jack = connectProbe();
    std::this_thread::sleep_until (shown + splashTime);

    // The probe feeds silence whenever it plays nothing.
    expectNoBars (captureWindow (started), "before the tone");

    // 1 kHz at half of full scale in both channels; at its defaults the equaliser passes
    // it unchanged, so both meters show about -6.02 dB.
    const float amplitude = 0.5f;
    jack.startLooping (SignalAnalysis::midSideSine (1000.0, TestServers::sampleRate, 48000, amplitude, 0.0f));
    std::this_thread::sleep_for (1s);
    const auto playing = captureWindow (started);

    const double expectedRows = MeterPixels::expectedBarHeight (20.0 * std::log10 (amplitude), MeterPixels::inputMeter.height);

    for (const auto& meter : meters)
    {
        SCOPED_TRACE (std::string (meter.name) + " meter, tone playing");
        const auto reading = readMeter (playing, meter);
        std::printf ("%s meter: %d bar rows from row %d (expected %.1f), bottom %s\n", meter.name,
                     reading.barRows, reading.topBarRow, expectedRows, hex (reading.bottomInside).c_str());

        EXPECT_NEAR (reading.barRows, expectedRows, 2.0);
        // One bar from the bottom up, no gaps.
        EXPECT_EQ (reading.topBarRow + reading.barRows, meter.height - 1);
        EXPECT_EQ (reading.greyOutlinePixels, reading.outlinePixels) << "the outline must stay grey";

        // Dark green 0x006400 at the bottom...
        const auto bottom = reading.bottomInside;
        EXPECT_LT ((bottom >> 16) & 0xff, 24u) << hex (bottom);
        EXPECT_NEAR ((double) ((bottom >> 8) & 0xff), 100.0, 12.0) << hex (bottom);
        EXPECT_LT (bottom & 0xff, 24u) << hex (bottom);

        // ...and, below full scale, between yellow-green and yellow near the bar's top
        // (red and green both high; with a red top colour green would sink there).
        if (reading.topBarRow >= 0)
        {
            const auto top = playing.at (editorLeft + meter.x + meter.width / 2, editorTop + meter.y + reading.topBarRow + 2);
            EXPECT_GT ((top >> 16) & 0xff, 150u) << hex (top);
            EXPECT_GT ((top >> 8) & 0xff, 200u) << hex (top);
        }
    }

    jack.stopLooping();
    std::this_thread::sleep_for (fallTime);
    expectNoBars (captureWindow (started), "after the tone stopped");

    RecordProperty ("xruns", jack.xrunsSoFar());
}
