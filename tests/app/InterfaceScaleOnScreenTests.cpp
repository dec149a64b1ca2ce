// The interface scale: the desktop's Xft.dpi, and the Options menu's choice, which the
// settings file keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AppTestFixture.h"

namespace
{
// The window at 100 %: the 695 x 280 editor, the 30-pixel muted-input strip, the
// framework's 26-pixel title bar and a 1-pixel border.
constexpr int windowWidth = 695 + 2, windowHeight = 280 + 30 + 26 + 2;

void expectWindowAtScale (AppProcess& app, double scale)
{
    const auto g = app.windowGeometry();
    EXPECT_NEAR (g.width, windowWidth * scale, 1.0) << "at " << scale;
    EXPECT_NEAR (g.height, windowHeight * scale, 1.0) << "at " << scale;
}

struct StoredScale
{
    int percent;
    double scale;
};

void PrintTo (const StoredScale& s, std::ostream* os) { *os << s.percent << " %"; }

class StoredInterfaceScale : public AppTest, public ::testing::WithParamInterface<StoredScale> {};
} // namespace

TEST_F (AppTest, DesktopXftDpiOf192GivesTwiceTheWindow)
{
    writeJackSettings (std::nullopt);
    XDisplay (xDisplay()).setResources ("Xft.dpi:\t192\n");

    expectWindowAtScale (startApp(), 2.0);
}

TEST_P (StoredInterfaceScale, GivesItsWindowSizeOverTheDesktopsDpi)
{
    writeJackSettings (std::nullopt);
    auto file = settings();
    file.setInterfaceScale (GetParam().percent);
    file.save();
    XDisplay (xDisplay()).setResources ("Xft.dpi:\t120\n");

    expectWindowAtScale (startApp(), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P (App, StoredInterfaceScale,
                          ::testing::Values (StoredScale { 0, 1.25 }, StoredScale { 100, 1.0 }, StoredScale { 125, 1.25 },
                                             StoredScale { 150, 1.5 }, StoredScale { 175, 1.75 }, StoredScale { 200, 2.0 }),
                          [] (const auto& info) { return "Percent" + std::to_string (info.param.percent); });

TEST_F (AppTest, InterfaceScaleChosenFromTheMenuResizesTheWindowAndSurvivesARestart)
{
    writeJackSettings (std::nullopt);
    auto& started = startApp();
    expectWindowAtScale (started, 1.0);

    started.chooseInterfaceScale (3); // 150 %

    for (int wait = 0; wait < 100 && started.windowGeometry().height < windowHeight * 1.5 - 1; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    expectWindowAtScale (started, 1.5);

    // A menu opened after the change is drawn at the new scale, under its button.
    const auto window = started.windowGeometry();
    started.click (started.mainWindow(), (int) (38 * 1.5), (int) (15 * 1.5));
    const auto menu = started.waitForWindowTitled ("menu");
    ASSERT_TRUE (menu.has_value()) << "the Options menu did not open at 150 %";
    const auto menuGeometry = started.display().geometry (*menu);
    ASSERT_TRUE (menuGeometry.has_value());
    constexpr int menuHeightAt100 = 2 * 2 + 5 * 22 + 3 * 10;
    EXPECT_NEAR (menuGeometry->height, menuHeightAt100 * 1.5, 2.0);
    // The Options button: 8 units in from the window's border, 6 down, 60 wide.
    EXPECT_NEAR (menuGeometry->x, window.x + 1.5 * (1 + 8), 3.0);
    EXPECT_GT (menuGeometry->y, window.y);
    EXPECT_LT (menuGeometry->y, window.y + 1.5 * (1 + 26 + 8));

    // A click beside the menu closes it.
    started.click (started.mainWindow(), window.width / 2, (int) (15 * 1.5));
    ASSERT_TRUE (started.waitUntilNoWindowTitled ("menu"));
    closeAppWithCloseButton();

    EXPECT_EQ (settings().value ("interfaceScale"), "150");
    expectWindowAtScale (startApp(), 1.5);
}
