// The real program's window under Xvfb: title, frame, what it paints at start,
// its size limits and the single running copy.

#include "RecorderFixture.h"

using namespace e2e;

TEST_F (RecorderTest, StartShowsTheTitledWindowWithItsPanels)
{
    auto& home = newHome();
    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    EXPECT_EQ (findWindows (mainWindowRegex).size(), 1u);

    // JUCE draws the title bar and a thin border; the view inside is 800 x 550.
    EXPECT_GE (r.border, 0);
    EXPECT_LE (r.border, 8);
    EXPECT_GE (r.titleBarHeight, 16);
    EXPECT_LE (r.titleBarHeight, 40);
    EXPECT_EQ (r.startGeometry.width, view::width + 2 * r.border);
    EXPECT_EQ (r.startGeometry.height, view::height + 2 * r.border + r.titleBarHeight);

    r.parkPointer();
    ASSERT_TRUE (r.waitForViewPixel ({ 400, 450 }, view::background)) << "the view did not paint";
    r.shot ("start");

    // What a person sees at start, at a few pixels clear of any text.
    struct Spot { const char* what; juce::Point<int> at; juce::Colour colour; };
    const Spot spots[] = {
        { "view background, top left corner",          { 2, 2 },     view::background },
        { "view background, between panels",           { 400, 450 }, view::background },
        { "view background, right of the counter",     { 500, 150 }, view::background },
        { "channel area",                              { 400, 300 }, view::channelArea },
        { "channel area, bottom right",                { 785, 385 }, view::channelArea },
        { "prefix panel, right of the prefix field",   { 205, 85 },  view::filePanel },
        { "folder panel, right of Change folder",      { 785, 85 },  view::filePanel },
        { "information panel, middle",                 { 400, 500 }, view::infoPanel },
        { "counter, right of the time",                { 355, 125 }, view::counterPanel },
    };

    for (auto& spot : spots)
        EXPECT_TRUE (near (r.viewPixel (spot.at), spot.colour))
            << spot.what << " at (" << spot.at.x << ", " << spot.at.y << "): "
            << hex (r.viewPixel (spot.at)) << ", expected " << hex (spot.colour);

    // The title bar is JUCE's, not the view's colour.
    EXPECT_FALSE (near (r.viewPixel ({ 400, -r.titleBarHeight / 2 }), view::background));

    // The counter shows its time in yellow on its grey panel.
    const auto counter = r.grabView ({ 220, 120, 140, 30 });
    ASSERT_TRUE (counter.isValid());
    int yellow = 0, panel = 0;

    for (int y = 0; y < counter.getHeight(); ++y)
        for (int x = 0; x < counter.getWidth(); ++x)
        {
            const auto c = counter.getPixelAt (x, y);
            yellow += near (c, juce::Colours::yellow, 10) ? 1 : 0;
            panel += near (c, view::counterPanel) ? 1 : 0;
        }

    EXPECT_GT (yellow, 60) << "the counter's digits are not yellow";
    EXPECT_GT (panel, counter.getWidth() * counter.getHeight() / 2);
}

// The corner resizer that JUCE draws at the bottom right keeps the whole
// window between 800 x 480 (the Raspberry Pi touch display) and 4000 x 4000.
// (A resize from outside, here with no window manager, is not limited: the X
// server takes any size.)
TEST_F (RecorderTest, CornerResizerKeepsTheWindowWithinItsLimits)
{
    auto& home = newHome();
    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    const auto screen = runCommand ({ "xdotool", "getdisplaygeometry" }).output;
    const int screenW = juce::StringArray::fromTokens (screen, false)[0].getIntValue();
    const int screenH = juce::StringArray::fromTokens (screen, false)[1].getIntValue();
    ASSERT_GT (screenW, 900);
    ASSERT_GT (screenH, 700);

    const int startW = r.startGeometry.width, startH = r.startGeometry.height;

    struct Case { const char* what; int fromW, fromH, dx, dy, expectW, expectH; };
    const Case cases[] = {
        { "shrink far below the minimum",           startW, startH, -500, -400, 800,  480 },
        { "grow within the limits",                 startW, startH, 120,  90,   startW + 120, startH + 90 },
        { "nudge a 300 x 200 window",               300,    200,    3,    3,    800,  480 },
        // The maxima one at a time: a window thousands of pixels both ways is
        // slow to paint in a virtual X server.
        { "stretch past the maximum width",         3990,   600,    30,   0,    4000, 600 },
        { "stretch past the maximum height",        900,    3990,   0,    30,   900,  4000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Put the window where its bottom-right corner is on the screen.
        const int x = juce::jmin (40, screenW - 60 - c.fromW);
        const int y = juce::jmin (40, screenH - 60 - c.fromH);
        ASSERT_TRUE (moveWindow (r.window, x, y));
        ASSERT_TRUE (resizeWindow (r.window, c.fromW, c.fromH));
        ASSERT_TRUE (waitUntil ([&]
        {
            auto g = windowGeometry (r.window);
            return g && g->width == c.fromW && g->height == c.fromH && g->x == x && g->y == y;
        }, 60000)) << "could not prepare the window at " << c.fromW << " x " << c.fromH;

        // Grab the resizer just inside the corner and drag it.
        const int cornerX = c.fromW - 6, cornerY = c.fromH - 6;
        ASSERT_TRUE (drag (r.window, cornerX, cornerY, cornerX + c.dx, cornerY + c.dy));

        std::optional<WindowGeometry> g;
        const bool reached = waitUntil ([&]
        {
            g = windowGeometry (r.window);
            return g && g->width == c.expectW && g->height == c.expectH;
        }, 60000);

        ASSERT_TRUE (g.has_value());
        EXPECT_TRUE (reached) << "window is " << g->width << " x " << g->height
                              << ", expected " << c.expectW << " x " << c.expectH;
    }

    // After all that, the program still paints and answers.
    ASSERT_TRUE (moveWindow (r.window, 40, 40));
    ASSERT_TRUE (resizeWindow (r.window, startW, startH));
    EXPECT_TRUE (waitUntil ([&] { auto g = windowGeometry (r.window); return g && g->width == startW; }, 60000));
    EXPECT_TRUE (r.waitForViewPixel ({ 400, 300 }, view::channelArea, 60000));
    EXPECT_TRUE (r.app.isRunning());
}

// A second copy says why it ends, and shows nothing.
TEST_F (RecorderTest, SecondStartEndsWithoutASecondWindow)
{
    auto& home = newHome();
    auto& first = startRecorder (home);
    ASSERT_TRUE (first.hasWindow());

    App second (home, resultsFolder().getChildFile (currentTestName() + "-second.log"));
    ASSERT_GT (second.pid(), 0);

    // Watch for a window of the second copy for as long as it lives.
    bool secondShowedAWindow = false;
    const bool ended = waitUntil ([&]
    {
        secondShowedAWindow = secondShowedAWindow || ! findWindows (mainWindowRegex, second.pid()).empty();
        return ! second.isRunning();
    }, 15000, 10);

    ASSERT_TRUE (ended) << "the second copy is still running";
    EXPECT_EQ (second.waitForExit (0), std::optional<int> (3));
    EXPECT_FALSE (secondShowedAWindow);
    const auto said = resultsFolder().getChildFile (currentTestName() + "-second.log").loadFileAsString();
    EXPECT_TRUE (said.contains ("Veltra Recorder is already running")) << said;

    EXPECT_EQ (findWindows (mainWindowRegex).size(), 1u) << "there is more than one main window";
    EXPECT_TRUE (first.app.isRunning());
    EXPECT_EQ (findWindows (mainWindowRegex, first.app.pid()).size(), 1u);
}
