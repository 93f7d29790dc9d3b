// The real window on the Raspberry Pi touch display's screen, 800 x 480 (an
// X server of the test's own at that size): it opens within the screen, its
// scroll bar shows, and the disk figures at the bottom are reached with the
// scroll bar and by dragging the content, as a finger does.

#include "RecorderFixture.h"

#include <csignal>
#include <cstdlib>

using namespace e2e;

namespace
{
    // An Xvfb of 800 x 480; DISPLAY names it while this lives.
    class SmallScreen
    {
    public:
        explicit SmallScreen (const AppHome& home)
        {
            const auto displayFile = home.home().getChildFile ("small-screen-display");
            server = std::make_unique<App> (home, resultsFolder().getChildFile (currentTestName() + "-xvfb.log"), juce::File ("/bin/sh"),
                                            juce::StringArray { "-c", "exec Xvfb -displayfd 3 -screen 0 800x480x24 -nolisten tcp -noreset 3>'"
                                                                          + displayFile.getFullPathName() + "'" });

            if (! waitUntil ([&] { return displayFile.loadFileAsString().trim().isNotEmpty(); }, 20000, 50))
                return;

            const char* before = std::getenv ("DISPLAY");
            saved = before != nullptr ? before : "";
            name = ":" + displayFile.loadFileAsString().trim();
            setenv ("DISPLAY", name.toRawUTF8(), 1);
        }

        ~SmallScreen()
        {
            if (name.isNotEmpty())
                setenv ("DISPLAY", saved.c_str(), 1);
        }

        bool isRunning() const   { return name.isNotEmpty(); }

    private:
        std::unique_ptr<App> server;
        std::string saved;
        juce::String name;
    };

    const juce::Colour thumb { 0xffd3d3d3 };           // the view's scroll bar (light grey)
}

TEST_F (RecorderTest, OnAn800x480ScreenTheWindowFitsAndItsBottomIsReachedByScrollBarAndDrag)
{
    auto& home = newHome();
    SmallScreen screen (home);
    ASSERT_TRUE (screen.isRunning()) << "no 800 x 480 Xvfb";

    {
        Pixels small;
        ASSERT_TRUE (small.isOpen());

        App app (home, resultsFolder().getChildFile (currentTestName() + ".log"));
        const auto window = waitForWindow (mainWindowRegex, app.pid(), 30000);
        ASSERT_NE (window, 0u) << "no window on the small screen";

        const auto g = windowGeometry (window);
        ASSERT_TRUE (g.has_value());
        std::cout << "window at " << g->x << "," << g->y << ", " << g->width << " x " << g->height << "\n";
        EXPECT_GE (g->x, 0);
        EXPECT_GE (g->y, 0);
        EXPECT_LE (g->x + g->width, 800) << "the window is wider than the screen";
        EXPECT_LE (g->y + g->height, 480) << "the window is taller than the screen";

        // The top of the view: the first row of its background below the title bar.
        int viewTop = -1;
        waitUntil ([&]
        {
            for (int y = 0; y < 60 && viewTop < 0; ++y)
                if (near (small.at (window, 4, y), view::background))
                    viewTop = y;

            return viewTop >= 0;
        }, 20000, 100);
        ASSERT_GE (viewTop, 0) << "the view did not paint; see " << screenshot (window, currentTestName() + "-no-view").getFullPathName();

        // The disk figures' panel, along one row near the window's bottom edge.
        const int bottomRow = g->height - 12;
        auto infoPanelShows = [&]
        {
            int n = 0;

            for (int x = 20; x < 600; x += 4)
                n += near (small.at (window, x, bottomRow), view::infoPanel) ? 1 : 0;

            return n > 100;
        };

        // The scroll bar: a light thumb at the right edge.
        const int barX = g->width - 9;
        int thumbTop = -1, thumbRows = 0;

        for (int y = viewTop; y < g->height; ++y)
            if (near (small.at (window, barX, y), thumb, 12))
            {
                thumbTop = thumbTop < 0 ? y : thumbTop;
                ++thumbRows;
            }

        screenshot (window, currentTestName() + "-1-start");
        EXPECT_GT (thumbRows, 100) << "no scroll bar shows";
        EXPECT_FALSE (infoPanelShows()) << "the screen is taller than it should be";
        ASSERT_GE (thumbTop, 0);

        // The thumb dragged to the bottom: the disk figures show.
        ASSERT_TRUE (drag (window, barX, thumbTop + 20, barX, g->height - 2));
        EXPECT_TRUE (waitUntil (infoPanelShows, 5000)) << "the scroll bar did not bring the disk figures";
        screenshot (window, currentTestName() + "-2-scroll-bar");

        // The content dragged down takes the view back to the top, dragged
        // up brings the bottom again.
        const int x = 400;
        ASSERT_TRUE (drag (window, x, viewTop + 200, x, viewTop + 400));
        EXPECT_TRUE (waitUntil ([&] { return ! infoPanelShows(); }, 5000)) << "a drag down did not scroll";
        screenshot (window, currentTestName() + "-3-dragged-down");

        ASSERT_TRUE (drag (window, x, viewTop + 400, x, viewTop + 200));
        EXPECT_TRUE (waitUntil (infoPanelShows, 5000)) << "a drag up did not scroll";
        screenshot (window, currentTestName() + "-4-dragged-up");

        app.sendSignal (SIGTERM);
        EXPECT_TRUE (app.waitForExit (15000).has_value());
    }
}
