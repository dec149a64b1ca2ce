// The interface's scale from the Options menu's choice, the framework's display scale
// and the desktop's Xft.dpi.
#include <gtest/gtest.h>

#include "InterfaceScale.h"

namespace
{
struct ScaleCase
{
    int choice;
    double frameworkScale;
    std::optional<double> xftDpi;
    double effective, global;
};

void PrintTo (const ScaleCase& c, std::ostream* os)
{
    *os << "choice " << c.choice << " framework " << c.frameworkScale << " Xft.dpi "
        << (c.xftDpi.has_value() ? std::to_string (*c.xftDpi) : std::string ("unset"));
}

const ScaleCase scaleCases[] = {
    // Automatic: Xft.dpi where the framework found nothing, rounded to a quarter.
    { 0, 1.0, 192.0, 2.0, 2.0 },   // KDE at 200 %
    { 0, 1.0, 144.0, 1.5, 1.5 },
    { 0, 1.0, 120.0, 1.25, 1.25 },
    { 0, 1.0, 110.0, 1.25, 1.25 }, // 1.146
    { 0, 1.0, 100.0, 1.0, 1.0 },
    { 0, 1.0, 96.0, 1.0, 1.0 },
    { 0, 1.0, std::nullopt, 1.0, 1.0 },
    // GNOME's own scale, which the framework reads, wins over Xft.dpi.
    { 0, 2.0, 96.0, 2.0, 1.0 },
    // A choice is the whole scale, whatever the desktop says.
    { 150, 1.0, 192.0, 1.5, 1.5 },
    { 100, 2.0, std::nullopt, 1.0, 0.5 },
    { 175, 1.0, std::nullopt, 1.75, 1.75 },
    // Anything else stored is Automatic.
    { 130, 1.0, 192.0, 2.0, 2.0 },
};

class ScaleCaseTest : public ::testing::TestWithParam<ScaleCase> {};
} // namespace

TEST_P (ScaleCaseTest, GivesTheScaleAndTheFrameworksFactor)
{
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ (InterfaceScale::effectiveScale (c.choice, c.frameworkScale, c.xftDpi), c.effective);
    EXPECT_DOUBLE_EQ (InterfaceScale::globalFactor (c.choice, c.frameworkScale, c.xftDpi), c.global);
}

INSTANTIATE_TEST_SUITE_P (Standalone, ScaleCaseTest, ::testing::ValuesIn (scaleCases),
                          [] (const auto& info)
                          {
                              const auto& c = info.param;
                              return "Choice" + std::to_string (c.choice) + "Display" + std::to_string ((int) (c.frameworkScale * 100))
                                   + "Dpi" + (c.xftDpi.has_value() ? std::to_string ((int) *c.xftDpi) : std::string ("Unset"));
                          });

TEST (InterfaceScale, OnlyTheMenusChoicesAreValid)
{
    for (auto percent : InterfaceScale::choices)
        EXPECT_EQ (InterfaceScale::validChoice (percent), percent);

    for (auto percent : { -100, 0, 50, 99, 130, 201, 400 })
        EXPECT_EQ (InterfaceScale::validChoice (percent), InterfaceScale::automatic) << percent;
}
