// The real window on the Raspberry Pi touch display's screen, 800 x 480 (an
// X server of the test's own at that size): it opens within the screen, the
// disk figures show at its bottom without scrolling, the rest is reached with
// the scroll bar and by dragging the content, as a finger does, and an
// input's name opens for typing with one tap.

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
    const juce::Colour track { 0xff303030 };           // and its track
    const juce::Colour nameField { 0xff2a4170 };       // an input's name field
    const juce::Colour white { 0xffffffff }, yellow { 0xffffff00 };

    // Places in the view with its rows closed up, as on this screen.
    namespace pi
    {
        constexpr int channelAreaTop = 176;
        inline juce::Point<int> recordButton()           { return { 57, 105 }; }
        inline juce::Point<int> stopButton()             { return { 162, 105 }; }
        inline juce::Point<int> prefixPanelSpot (int y)  { return { 205, y }; }   // right of the prefix field
        inline juce::Rectangle<int> nameField (int ch)   { return { 42 + 40 * ch, channelAreaTop + 34, 40, 30 }; }
    }

    // The recorder's window on the small screen, and where its view is in it.
    struct SmallWindow
    {
        SmallWindow (const AppHome& home, Pixels& px)
            : app (home, resultsFolder().getChildFile (currentTestName() + ".log")), pixels (px)
        {
            window = waitForWindow (mainWindowRegex, app.pid(), 30000);

            if (window == 0)
                return;

            geometry = windowGeometry (window).value_or (WindowGeometry {});

            // The view's top left corner: the first pixel of its background
            // below the title bar, and right of the border; the same in two
            // looks a moment apart, so that a window caught half painted on
            // a busy machine does not set it.
            const auto findOrigin = [&]
            {
                juce::Point<int> found { -1, -1 };

                for (int y = 1; y < 60 && found.y < 0; ++y)
                    if (near (pixels.at (window, 4, y), view::background) && ! near (pixels.at (window, 4, y - 1), view::background))
                        found.y = y;

                for (int x = 0; x < 10 && found.y >= 0 && found.x < 0; ++x)
                    if (near (pixels.at (window, x, found.y + 1), view::background))
                        found.x = x;

                return found;
            };

            waitUntil ([&]
            {
                const auto first = findOrigin();
                juce::Thread::sleep (200);

                if (first.x < 0 || findOrigin() != first)
                    return false;

                origin = first;
                return true;
            }, 20000, 100);

            size = { geometry.width - 2 * origin.x, geometry.height - origin.y - origin.x };
        }

        bool hasView() const                                   { return window != 0 && origin.x >= 0; }
        juce::Colour pixel (juce::Point<int> p)                { return pixels.at (window, origin.x + p.x, origin.y + p.y); }
        juce::Image grab (juce::Rectangle<int> area)           { return pixels.grab (window, area + origin); }
        bool tap (juce::Point<int> p)                          { return click (window, origin.x + p.x, origin.y + p.y); }
        juce::File shot (const juce::String& state)            { return screenshot (window, currentTestName() + "-" + state); }

        // The disk figures' panel: 50 px at the view's bottom, 6 px above its edge.
        juce::Rectangle<int> infoPanel() const                 { return { 10, size.y - 56, size.x - 20, 50 }; }

        // The panel shows, with text in both of its lines.
        bool diskFiguresShow()
        {
            const auto area = infoPanel();
            const auto image = grab (area);

            if (! image.isValid())
                return false;

            int panel = 0, firstLine = 0, secondLine = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const bool background = near (image.getPixelAt (x, y), view::infoPanel);
                    panel += background ? 1 : 0;

                    if (! background && y >= 3 && y < 23)   firstLine++;
                    if (! background && y >= 30 && y < 50)  secondLine++;
                }

            return panel > image.getWidth() * image.getHeight() / 2 && firstLine > 100 && secondLine > 100;
        }

        // The first row of the prefix panel from the top: where the content is scrolled to.
        int prefixPanelTop()
        {
            for (int y = 0; y < 120; ++y)
                if (near (pixel (pi::prefixPanelSpot (y)), view::filePanel))
                    return y;

            return -1;
        }

        // Rows of the column through the middle of input ch's name field, between
        // its box and its meter, that show an open editor (white, with its outline).
        int editorRows (int ch)
        {
            const auto field = pi::nameField (ch);
            int rows = 0;

            for (int y = field.getY() - 1; y <= field.getBottom() + 1; ++y)
            {
                const auto c = pixel ({ field.getCentreX() - 12, y });
                rows += near (c, white, 10) || near (c, yellow, 40) ? 1 : 0;
            }

            return rows;
        }

        // Pixels of input ch's name field drawn bright white: a name (the placeholder is dimmer).
        int brightPixels (int ch)
        {
            const auto image = grab (pi::nameField (ch).reduced (3));
            int n = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    n += c.getRed() > 225 && c.getGreen() > 225 && c.getBlue() > 225 ? 1 : 0;
                }

            return n;
        }

        App app;
        Pixels& pixels;
        unsigned long window = 0;
        WindowGeometry geometry;
        juce::Point<int> origin { -1, -1 }, size;
    };

    // Settings with the JACK test device open and inputs 1 and 2 ticked, and
    // input names in the file names.
    void writeSettings (const AppHome& home)
    {
        juce::XmlElement root ("vrSettings");
        int id = 0;

        for (auto [key, value] : { std::pair<juce::String, juce::String> { "device", jackTestDevice },
                                   { "tickedInputs", "0,1" },
                                   { "inputNamesInFileNames", "1" },
                                   { "recordingFolder", home.recordingFolder().getFullPathName() },
                                   { "remotePage", "0" } })
        {
            auto* e = root.createNewChildElement ("SETTING");
            e->setAttribute ("ID", id++);
            e->setAttribute ("Obj", key);
            e->setAttribute ("Value", value);
        }

        home.settingsFile().getParentDirectory().createDirectory();
        root.writeTo (home.settingsFile());
    }
}

// The window opens within the screen; its rows close up, the disk figures
// stay at its bottom whatever is scrolled, and the rest scrolls with the
// scroll bar and by dragging the content, as a finger does.
TEST_F (RecorderTest, OnAn800x480ScreenTheWindowFitsTheDiskFiguresShowAndTheRestScrollsByBarAndDrag)
{
    auto& home = newHome();
    SmallScreen screen (home);
    ASSERT_TRUE (screen.isRunning()) << "no 800 x 480 Xvfb";

    {
        Pixels small;
        ASSERT_TRUE (small.isOpen());

        SmallWindow w (home, small);
        ASSERT_NE (w.window, 0u) << "no window on the small screen";
        const auto g = w.geometry;
        std::cout << "window at " << g.x << "," << g.y << ", " << g.width << " x " << g.height << "\n";
        EXPECT_GE (g.x, 0);
        EXPECT_GE (g.y, 0);
        EXPECT_LE (g.x + g.width, 800) << "the window is wider than the screen";
        EXPECT_LE (g.y + g.height, 480) << "the window is taller than the screen";
        ASSERT_TRUE (w.hasView()) << "the view did not paint; see " << w.shot ("no-view").getFullPathName();

        // The disk figures show at once, inside the window.
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, g.width, g.height).contains (w.infoPanel() + w.origin));
        EXPECT_TRUE (waitUntil ([&] { return w.diskFiguresShow(); }, 10000))
            << "no disk figures without scrolling; see " << w.shot ("no-figures").getFullPathName();

        // The scroll bar: a light thumb at the right edge, above the figures;
        // beside them, no scroll bar (the window's resize corner aside).
        const int barX = w.size.x - 7;
        int thumbTop = -1, thumbRows = 0;

        for (int y = 0; y < w.infoPanel().getY(); ++y)
            if (near (w.pixel ({ barX, y }), thumb, 12))
            {
                thumbTop = thumbTop < 0 ? y : thumbTop;
                ++thumbRows;
            }

        int barBesideFigures = 0;

        for (int y = w.infoPanel().getY(); y < w.infoPanel().getY() + 30; ++y)
            barBesideFigures += near (w.pixel ({ barX, y }), thumb, 12) || near (w.pixel ({ barX, y }), track, 6) ? 1 : 0;

        w.shot ("1-start");
        EXPECT_GT (thumbRows, 100) << "no scroll bar shows";
        ASSERT_GE (thumbTop, 0);
        EXPECT_EQ (barBesideFigures, 0) << "the scroll bar reaches down beside the disk figures";

        const int top = w.prefixPanelTop();
        ASSERT_GE (top, 0) << "no prefix panel";

        // The thumb dragged to the bottom: the content moves up, the figures stay.
        ASSERT_TRUE (drag (w.window, w.origin.x + barX, w.origin.y + thumbTop + 20, w.origin.x + barX, w.origin.y + w.infoPanel().getY() - 2));
        EXPECT_TRUE (waitUntil ([&] { return w.prefixPanelTop() < top - 20; }, 5000))
            << "the scroll bar did not scroll: the prefix panel is at " << w.prefixPanelTop() << ", was at " << top;
        EXPECT_TRUE (w.diskFiguresShow());
        w.shot ("2-scroll-bar");

        // The content dragged down takes the view back to the top, dragged
        // up takes it down again.
        const int x = 400;
        ASSERT_TRUE (drag (w.window, w.origin.x + x, w.origin.y + 140, w.origin.x + x, w.origin.y + 300));
        EXPECT_TRUE (waitUntil ([&] { return w.prefixPanelTop() == top; }, 5000)) << "a drag down did not scroll";
        EXPECT_TRUE (w.diskFiguresShow());
        w.shot ("3-dragged-down");

        ASSERT_TRUE (drag (w.window, w.origin.x + x, w.origin.y + 300, w.origin.x + x, w.origin.y + 140));
        EXPECT_TRUE (waitUntil ([&] { return w.prefixPanelTop() < top - 20; }, 5000)) << "a drag up did not scroll";
        EXPECT_TRUE (w.diskFiguresShow());
        w.shot ("4-dragged-up");

        w.app.sendSignal (SIGTERM);
        EXPECT_TRUE (w.app.waitForExit (15000).has_value());
    }
}

// On the small screen: one tap on an input's name field opens a field a
// finger can hit; the name typed there shows on the strip and names the
// file; the disk figures show during the take.
TEST_F (RecorderTest, OnAn800x480ScreenOneTapOpensAnInputsNameAndTheNameTypedNamesItsFile)
{
    auto& home = newHome();
    writeSettings (home);
    SmallScreen screen (home);
    ASSERT_TRUE (screen.isRunning()) << "no 800 x 480 Xvfb";

    {
        Pixels small;
        ASSERT_TRUE (small.isOpen());

        SmallWindow w (home, small);
        ASSERT_TRUE (w.hasView()) << "no window on the small screen";

        // Every strip shows its name field, an unnamed one its dim placeholder.
        ASSERT_TRUE (waitUntil ([&]
        {
            for (int ch = 0; ch < jackTestChannels; ++ch)
                if (! near (w.pixel (pi::nameField (ch).getTopLeft() + juce::Point<int> (4, 4)), nameField, 10))
                    return false;

            return true;
        }, 20000, 50)) << "no name fields; see " << w.shot ("no-names").getFullPathName();

        const auto placeholder = w.grab (pi::nameField (0).reduced (3));
        int dim = 0;

        for (int y = 0; y < placeholder.getHeight(); ++y)
            for (int x = 0; x < placeholder.getWidth(); ++x)
                dim += placeholder.getPixelAt (x, y).getBrightness() > juce::Colour (nameField).getBrightness() + 0.2f ? 1 : 0;

        EXPECT_GT (dim, 15) << "no placeholder shows";
        EXPECT_EQ (w.brightPixels (0), 0) << "the placeholder is as bright as a name";
        EXPECT_EQ (w.editorRows (0), 0);
        w.shot ("1-unnamed");

        // One tap: one press and one release.
        ASSERT_TRUE (w.tap (pi::nameField (0).getCentre()));
        EXPECT_TRUE (waitUntil ([&] { return w.editorRows (0) >= 30; }, 5000))
            << "one tap did not open a field at least 30 px high (" << w.editorRows (0) << " rows); see "
            << w.shot ("no-editor").getFullPathName();
        EXPECT_EQ (w.editorRows (1), 0) << "the tap opened another input's name";
        w.shot ("2-editing");

        ASSERT_TRUE (typeText ("Kick"));
        ASSERT_TRUE (pressKeys ({ "Return" }));
        EXPECT_TRUE (waitUntil ([&] { return w.editorRows (0) == 0 && w.brightPixels (0) > 15; }, 5000))
            << "the name does not show on the strip; see " << w.shot ("not-named").getFullPathName();
        EXPECT_EQ (w.brightPixels (1), 0) << "input 2 is still unnamed";
        w.shot ("3-named");

        // A take: the disk figures show while it runs.
        const JackXruns xruns;
        ASSERT_TRUE (w.tap (pi::recordButton()));
        const auto named = home.recordingFolder().getChildFile ("Track/Track01 Kick.wav");
        ASSERT_TRUE (waitUntil ([&] { return framesSoFar (named) > jackSampleRate * 3 / 2; }, 15000, 50))
            << "no take into " << named.getFullPathName() << "; see " << w.shot ("no-take").getFullPathName();
        EXPECT_TRUE (w.diskFiguresShow()) << "no disk figures during the take; see " << w.shot ("recording").getFullPathName();
        w.shot ("4-recording");

        ASSERT_TRUE (w.tap (pi::stopButton()));
        ASSERT_TRUE (waitUntil ([&] { return inspectWav (named).finalised; }, 20000, 100)) << inspectWav (named).problem;

        for (auto [file, ch] : { std::pair { named, 0 }, std::pair { home.recordingFolder().getChildFile ("Track/Track02.wav"), 1 } })
        {
            const auto check = checkRecordedSignal (file, ch, xruns.explainedByLoad());
            EXPECT_TRUE (check.problem.isEmpty()) << file.getFullPathName() << ": " << check.problem;
            EXPECT_GT (check.frames, jackSampleRate) << file.getFullPathName();
        }

        w.app.sendSignal (SIGTERM);
        EXPECT_TRUE (w.app.waitForExit (15000).has_value());
    }
}
