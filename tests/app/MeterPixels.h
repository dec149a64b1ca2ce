#pragma once

#include <cstdint>

#include "XDisplay.h"

// The editor's two level meters as they appear in a capture of the application's
// window: where they are, and what each one shows.
namespace MeterPixels
{
struct Placement
{
    const char* name;
    int x, y, width, height; // editor coordinates
};

constexpr Placement inputMeter  { "input",  542, 41, 23, 127 };
constexpr Placement outputMeter { "output", 593, 41, 23, 127 };

// The bar's height in pixels for a level in dB: 48 dB span the inside of the outline.
double expectedBarHeight (double levelDb, int meterHeight);

// Green to yellow (or red): any colour of the bar's gradient, also blended with the
// black background at the bar's anti-aliased top edge.
bool isBarColour (std::uint32_t rgb);

struct Reading
{
    int barRows = 0;             // rows inside the outline whose middle pixel has a bar colour
    int topBarRow = -1;          // meter row of the highest of them, -1 without a bar
    int litInsidePixels = 0;     // pixels inside the outline that are not black
    int greyOutlinePixels = 0;   // outline pixels that are grey 0x808080
    int outlinePixels = 0;
    std::uint32_t bottomInside = 0; // the middle pixel of the inside's lowest row
};

// Reads the meter whose top-left corner is at (left, top) in the image.
Reading read (const XDisplay::Image& image, int left, int top, const Placement& meter);
} // namespace MeterPixels
