#include "MeterPixels.h"

#include <algorithm>

namespace MeterPixels
{
namespace
{
int red (std::uint32_t rgb)   { return (int) ((rgb >> 16) & 0xff); }
int green (std::uint32_t rgb) { return (int) ((rgb >> 8) & 0xff); }
int blue (std::uint32_t rgb)  { return (int) (rgb & 0xff); }
} // namespace

double expectedBarHeight (double levelDb, int meterHeight)
{
    const double inside = meterHeight - 2;
    return std::clamp ((levelDb + 48.0) * inside / 48.0, 0.0, inside);
}

bool isBarColour (std::uint32_t rgb)
{
    // The gradient runs 0x006400 -> 0x9acd32 -> 0xffff00 (or 0xff0000): blue stays far
    // below the strongest of red and green; the grey outline and black have no such
    // channel. A blend with black darker than a third of dark green does not count.
    const int strongest = std::max (red (rgb), green (rgb));
    return strongest >= 32 && blue (rgb) * 2 < strongest;
}

Reading read (const XDisplay::Image& image, int left, int top, const Placement& meter)
{
    Reading reading;
    const int middle = left + meter.width / 2;

    for (int row = 1; row < meter.height - 1; ++row)
    {
        if (isBarColour (image.at (middle, top + row)))
        {
            ++reading.barRows;

            if (reading.topBarRow < 0)
                reading.topBarRow = row;
        }
    }

    for (int row = 0; row < meter.height; ++row)
    {
        for (int column = 0; column < meter.width; ++column)
        {
            const auto rgb = image.at (left + column, top + row);
            const bool onOutline = row == 0 || column == 0 || row == meter.height - 1 || column == meter.width - 1;

            if (onOutline)
            {
                ++reading.outlinePixels;

                if (rgb == 0x808080)
                    ++reading.greyOutlinePixels;
            }
            else if (rgb != 0)
            {
                ++reading.litInsidePixels;
            }
        }
    }

    reading.bottomInside = image.at (middle, top + meter.height - 2);
    return reading;
}
} // namespace MeterPixels
