/*
 * Drives one running copy of the program from outside, through simulated clicks and keys, and
 * judges its state by window titles and pixel colours. Starting a copy measures its window frame
 * once, and later clicks and pixel reads use that offset to turn view points into window points.
 * The test class refuses to begin until the display, the JACK server, the tools and the
 * single-instance lock are all in order. It keeps homes and running copies in lists, so a test can
 * start several in turn and teardown can end them in order.
 */
#include "RecorderFixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace e2e
{
    namespace
    {
        constexpr int windowTimeoutMs = 20000;

        juce::String itemIndexProblem (const juce::StringArray& items, const juce::String& wanted)
        {
            return "\"" + wanted + "\" is not in the device list [" + items.joinIntoString (" | ") + "]";
        }
    }

    //==========================================================================
    Recorder::Recorder (const AppHome& homeToUse, const juce::String& logNameToUse, Pixels& pixelsToUse)
        : home (homeToUse),
          app (homeToUse, resultsFolder().getChildFile (logNameToUse + ".log")),
          pixels (pixelsToUse),
          logName (logNameToUse)
    {
        window = waitForWindow (mainWindowRegex, app.pid(), windowTimeoutMs);

        // Without a window the frame sizes and view offset stay zero, so callers check hasWindow()
        // before they click or read pixels.
        if (window == 0)
            return;

        if (auto g = windowGeometry (window))
            startGeometry = *g;

        // JUCE draws the frame itself: a border of equal width on every side and
        // its title bar at the top. The view starts at 800 x 550 inside it.
        border = (startGeometry.width - view::width) / 2;
        // With an 808 x 579 window the border is (808 - 800) / 2 = 4 and the title bar 579 - 550 -
        // 8 = 21, which puts the view's origin at (4, 25).
        titleBarHeight = startGeometry.height - view::height - 2 * border;
        viewOrigin = { border, border + titleBarHeight };

        // A window can be on screen before the program has painted it and
        // takes clicks: wait for the view's own background first.
        waitForViewPixel ({ 400, 160 }, juce::Colour (0xff555555), windowTimeoutMs, 8);
    }

    bool Recorder::clickView (juce::Point<int> viewPoint)
    {
        const auto p = inWindow (viewPoint);
        return click (window, p.x, p.y);
    }

    bool Recorder::clickCloseButton()
    {
        // The close button is the rightmost of the title bar's buttons.
        auto g = windowGeometry (window);

        if (! g)
            return false;

        // The width is read afresh for each click, while the frame sizes are those from the start.
        // With a border of 4 and a title bar of 21, y is 4 + 10 = 14.
        return click (window, g->width - border - 17, border + titleBarHeight / 2);
    }

    juce::Colour Recorder::viewPixel (juce::Point<int> viewPoint)
    {
        const auto p = inWindow (viewPoint);
        return pixels.at (window, p.x, p.y);
    }

    juce::Image Recorder::grabView (juce::Rectangle<int> viewArea)
    {
        return pixels.grab (window, viewArea + viewOrigin);
    }

    bool Recorder::waitForViewPixel (juce::Point<int> viewPoint, juce::Colour expected, int timeoutMs, int tolerance)
    {
        return waitUntil ([&] { return near (viewPixel (viewPoint), expected, tolerance); }, timeoutMs);
    }

    bool Recorder::waitForChannelStrip (int channels, int timeoutMs)
    {
        return waitUntil ([&]
        {
            // Each expected position must show a box, ticked or not; a single miss fails this poll
            // and the next one starts again from channel 0.
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto c = viewPixel (view::channelBoxFill (ch));

                if (! near (c, view::boxUnticked) && ! near (c, view::boxTicked))
                    return false;
            }

            // The place after the last box must be bare. For two channels, positions 0 and 1 hold
            // boxes and position 2 does not, so a longer strip is not mistaken for this one.
            return near (viewPixel (view::channelBoxFill (channels)), view::channelArea);
        }, timeoutMs);
    }

    juce::String Recorder::chooseDevice (const juce::String& itemText)
    {
        // The list the program shows: the same device types, scanned the same
        // way, in the same environment.
        const auto items = listInputDevices (home);
        const int index = items.indexOf (itemText);

        if (index < 0)
            return itemIndexProblem (items, itemText);

        if (! clickView (view::deviceCombo()))
            return "cannot click the device list";

        if (waitForWindow ("^menu$", app.pid(), 5000) == 0)
            return "the device list did not open";

        juce::StringArray keys;

        // Sends index + 1 presses, as the first Down is taken to land on item 0: index 2 needs
        // three.
        for (int i = 0; i <= index; ++i)
            keys.add ("Down");

        keys.add ("Return");

        if (! pressKeys (keys))
            return "xdotool could not press the keys";

        // A closed menu shows only that the key press was taken. Callers wait for the channel
        // strip to learn that the device is open.
        if (! waitUntil ([&] { return findWindows ("^menu$", app.pid()).empty(); }, 5000))
            return "the device list did not close";

        return {};
    }

    bool Recorder::tickChannel (int ch)
    {
        return clickView (view::channelBox (ch))
            && waitForViewPixel (view::channelBoxFill (ch), view::boxTicked, 5000);
    }

    juce::File Recorder::shot (const juce::String& state)
    {
        return screenshot (window, logName + "-" + state);
    }

    void Recorder::parkPointer()
    {
        // Below the channel area, left of the select-all row: nothing reacts there.
        const auto p = inWindow ({ 400, 460 });

        // The pointer moves in screen coordinates, so the window's current position is added.
        if (auto g = windowGeometry (window))
            movePointerTo (g->x + p.x, g->y + p.y);
    }

    //==========================================================================
    void RecorderTest::SetUp()
    {
        const char* display = std::getenv ("DISPLAY");
        const char* jack = std::getenv ("JACK_DEFAULT_SERVER");

        ASSERT_TRUE (display != nullptr && *display != 0)
            << "DISPLAY is not set: run these tests through scripts/test.sh, which starts Xvfb";
        ASSERT_TRUE (jack != nullptr && *jack != 0)
            << "JACK_DEFAULT_SERVER is not set: run these tests through scripts/test.sh, "
               "which starts the JACK test server and the VeltraTestSignal client";
        ASSERT_TRUE (pixels.isOpen()) << "cannot open the X display " << display;
        ASSERT_TRUE (appExecutable().existsAsFile()) << "the program is not built: " << appExecutable().getFullPathName();

        for (auto* tool : { "xdotool", "import" })
            ASSERT_EQ (runCommand ({ "sh", "-c", juce::String ("command -v ") + tool }).exitCode, 0)
                << tool << " is missing (scripts/install-deps.sh installs it)";

        // The program runs once per machine: another copy would make ours end at once.
        pid_t other = 0;
        // The wait's result is not needed: other keeps the last pid seen, and the assertion below
        // reports it.
        waitUntil ([&] { other = runningRecorder(); return other == 0; }, 60000, 200);
        ASSERT_EQ (other, 0) << "another Veltra Recorder (pid " << other << ") is running; close it and run the tests again";
    }

    void RecorderTest::TearDown()
    {
        // Stop every copy, newest first, then their homes go with the test's home.
        while (! recorders.empty())
            recorders.pop_back();
    }

    AppHome& RecorderTest::newHome()
    {
        // Held by pointer, so references handed out earlier stay valid when the list grows.
        homes.push_back (std::make_unique<AppHome>());
        return *homes.back();
    }

    Recorder& RecorderTest::startRecorder (AppHome& home)
    {
        // The number is taken before the new copy is added, so the first is run1; logs and
        // screenshots of later copies get names of their own.
        const auto name = currentTestName() + "-run" + juce::String ((int) recorders.size() + 1);
        recorders.push_back (std::make_unique<Recorder> (home, name, pixels));
        auto& r = *recorders.back();

        // These checks do not stop the test, because gtest's fatal assertions need a function
        // returning void. The caller must still assert hasWindow().
        EXPECT_GT (r.app.pid(), 0) << "the program did not start: " << appExecutable().getFullPathName();
        EXPECT_TRUE (r.hasWindow()) << "no window titled \"" << mainWindowTitle << "\" within "
                                    << windowTimeoutMs << " ms; the program "
                                    << (r.app.isRunning() ? "still runs" : "has ended")
                                    << "; its output is in " << resultsFolder().getChildFile (name + ".log").getFullPathName();
        return r;
    }

    pid_t RecorderTest::runningRecorder()
    {
        // JUCE's single-instance lock: an fcntl lock on this file, held while the program runs.
        juce::File folder ("/var/tmp");

        if (! folder.isDirectory())
            folder = juce::File ("/tmp");

        const auto lockFile = folder.getChildFile ("juceAppLock_Veltra Recorder");

        if (! lockFile.existsAsFile())
            return 0;

        const int fd = open (lockFile.getFullPathName().toRawUTF8(), O_RDWR);

        if (fd < 0)
            return 0;

        // Zero start and length cover the whole file, and a write lock conflicts with any lock
        // another process holds.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_GETLK takes no lock. It fills in the conflicting lock with its owner's pid, or sets
        // F_UNLCK if there is none, so a file left behind by an ended program gives 0.
        const auto r = fcntl (fd, F_GETLK, &lock);
        close (fd);

        return (r == 0 && lock.l_type != F_UNLCK) ? lock.l_pid : 0;
    }
}
