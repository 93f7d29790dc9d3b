// The view on a stage: a take seen across the room, what locks during it, a
// recording folder that cannot be used shown before Record, the device's own
// channel names, a rescan of the device list, and the Raspberry Pi's
// 800 x 480 screen.

#include "DeviceFixture.h"

#include <unistd.h>

namespace
{
    // The component is drawn afresh into an image, so the check reads what paint really produces.
    // Coordinates are the component's own, and a point outside its bounds reads as transparent,
    // not as an error.
    juce::Colour pixelOf (juce::Component& c, int x, int y)
    {
        return c.createComponentSnapshot (c.getLocalBounds()).getPixelAt (x, y);
    }
}

TEST_F (DeviceTest, ATakeIsSeenAcrossTheRoomAndLocksWhatMustNotChange)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1 });
    v.setVisible (true);

    // The resting colour is checked first, so that the recording colour further down proves a
    // change and not a colour the panel had all along.
    EXPECT_EQ (pixelOf (partsOf (v).counter, 2, 2), juce::Colour (0xff636262)) << "the resting counter panel";

    // The handler is called directly, so it has run by the time this line ends. The engine can
    // therefore be asked at once, while the widgets are read after the pump.
    v.buttonClicked (&partsOf (v).recordButton);
    ASSERT_TRUE (partsOf (v).core.getEngine().isRecording());
    pump (300);

    EXPECT_TRUE (partsOf (v).counter.isShowingRecording());
    EXPECT_EQ (pixelOf (partsOf (v).counter, 2, 2), juce::Colour (CounterComponent::recordingColour));
    EXPECT_FALSE (partsOf (v).prefixField.isEnabled());
    EXPECT_FALSE (partsOf (v).changeFolderButton.isEnabled());
    EXPECT_FALSE (partsOf (v).rescanButton.isEnabled());
    // The folder field is read-only where the others are disabled: its path can still be selected
    // and copied during a take.
    EXPECT_TRUE (partsOf (v).folderField.isReadOnly());
    saveScreenshot (v, "view-recording");

    v.buttonClicked (&partsOf (v).stopButton);
    // Stopping goes on after the click returns. The unlocked state is read once the overlay has
    // gone, and the assertion ends the test if that takes more than 10 s.
    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 10000));

    EXPECT_FALSE (partsOf (v).counter.isShowingRecording());
    EXPECT_EQ (pixelOf (partsOf (v).counter, 2, 2), juce::Colour (0xff636262));
    EXPECT_TRUE (partsOf (v).prefixField.isEnabled());
    EXPECT_TRUE (partsOf (v).changeFolderButton.isEnabled());
    EXPECT_TRUE (partsOf (v).rescanButton.isEnabled());
}

TEST_F (ViewTest, AFolderThatCannotTakeRecordingsIsShownInThePathFieldBeforeRecord)
{
    const auto root = juce::File (testhome::home()).getChildFile ("folders");
    ASSERT_TRUE (root.getChildFile ("good").createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("a-file").replaceWithText ("not a folder"));

    // An empty problem means that the folder can be used.
    struct Case { const char* what; juce::String path; juce::String problem; };
    // A path that does not exist yet is judged by what stands above it. "good/new/take" passes
    // because "good" is a folder; "a-file/sub" fails because "a-file" is a file, and the message
    // names that file rather than the path typed.
    const Case cases[] = {
        { "a folder",                    root.getChildFile ("good").getFullPathName(),            {} },
        { "a folder still to be made",   root.getChildFile ("good/new/take").getFullPathName(),   {} },
        { "a file",                      root.getChildFile ("a-file").getFullPathName(),          "This is a file, not a folder." },
        { "inside a file",               root.getChildFile ("a-file/sub").getFullPathName(),
                                         "This folder cannot be made: " + root.getChildFile ("a-file").getFullPathName() + " is a file." },
        { "nothing",                     {},                                                       "No recording folder is set: choose one with \"Change folder\"." },
    };

    auto& v = makeView();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The false keeps the field from telling its listeners of the change, so the check has to
        // be called by hand on the next line.
        partsOf (v).folderField.setText (c.path, false);
        v.checkRecordingFolder();   // as after "Change folder" or at start-up

        EXPECT_EQ (v.recordingFolderProblem(), c.problem);
        // The tooltip has two uses: the problem if there is one, else the path itself.
        EXPECT_EQ (partsOf (v).folderField.getTooltip(), c.problem.isEmpty() ? c.path : c.problem);
        // Two yes/no answers are compared, so this fails both ways: a problem without the warning
        // colour, and the warning colour on a usable folder.
        EXPECT_EQ (partsOf (v).folderField.findColour (juce::TextEditor::backgroundColourId) == juce::Colour (CounterComponent::recordingColour),
                   c.problem.isNotEmpty());
    }

    // At start-up, from the saved settings.
    const auto settings = settingsFile();
    // create() also makes missing parent folders, so the text can be written even when the
    // settings folder does not exist yet.
    ASSERT_TRUE (settings.create().wasOk());
    // The path goes into the XML attribute as it is, so the test home's path must hold no quote,
    // ampersand or angle bracket.
    ASSERT_TRUE (settings.replaceWithText ("<vrSettings><SETTING ID=\"0\" Obj=\"folderTB\" Value=\""
                                           + root.getChildFile ("a-file").getFullPathName() + "\"/></vrSettings>"));
    // The first view goes before the second is made, as at a new start. The reference v is dead
    // from here on, hence the new name below.
    view.reset();
    auto& fresh = makeView();
    // checkRecordingFolder is not called here: the new view has to load the path and judge it by
    // itself.
    EXPECT_EQ (partsOf (fresh).folderField.getTooltip(), "This is a file, not a folder.");
    // These settings name an unusable folder, so they are not left behind in the test home.
    settings.deleteFile();
}

TEST_F (DeviceTest, EachChannelBoxNamesTheDevicesOwnChannel)
{
    for (auto* item : { "JACK - VeltraTestSignal", "ALSA - Veltra JACK 4" })
    {
        SCOPED_TRACE (item);
        auto& v = makeView();
        ASSERT_TRUE (chooseDevice (item));

        const auto names = partsOf (v).core.getDeviceManager().getCurrentAudioDevice()->getInputChannelNames();
        // An assertion, not an expectation, because the loop below uses one index for both lists
        // and follows the box's pointer.
        ASSERT_EQ (partsOf (v).channelCheckBoxes.size(), names.size());

        for (int ch = 0; ch < names.size(); ++ch)
        {
            // Without this, a device that gave empty names would pass the comparison below with
            // empty tooltips.
            EXPECT_TRUE (names[ch].isNotEmpty());
            EXPECT_EQ (partsOf (v).channelCheckBoxes[ch]->getTooltip(), names[ch]);
        }

        view.reset();
    }
}

TEST_F (DeviceTest, RescanFindsANewDeviceAndKeepsTheOpenOne)
{
    auto& v = makeViewOnJackDevice();
    // This tick is the mark to look for afterwards: a rescan that reopened the device or reset its
    // boxes would lose it.
    tick ({ 2 });
    // Kept to compare addresses after the rescan, not to be used through this pointer then.
    auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
    // Reads the menu anew at each call, so the same lambda serves before and after each rescan.
    const auto items = [&]
    {
        juce::StringArray a;

        for (int i = 0; i < partsOf (v).deviceMenu.getNumItems(); ++i)
            a.add (partsOf (v).deviceMenu.getItemText (i));

        return a;
    };

    // The client must be missing now, or finding it later would not show that the rescan added it.
    EXPECT_FALSE (items().contains ("JACK - VeltraLate"));

    // An interface that appears after start-up.
    const auto ready = juce::File (testhome::home()).getChildFile ("late.ready");
    juce::ChildProcess late;
    const char* bin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
    ASSERT_NE (bin, nullptr);
    // The 0 asks for none of the child's output, so there is no pipe that could fill up unread. A
    // true result says that the process was launched, not that its JACK ports exist; the ready
    // file is waited for instead.
    ASSERT_TRUE (late.start (juce::StringArray { bin, "--name", "VeltraLate", "--channels", "2",
                                                 "--ready-file", ready.getFullPathName() }, 0));
    ASSERT_TRUE (waitFor ([&] { return ready.exists(); }, 10000));

    // triggerClick posts the click as a message, so nothing has happened until the pump lets the
    // message loop deliver it.
    partsOf (v).rescanButton.triggerClick();
    pump (100);

    EXPECT_TRUE (items().contains ("JACK - VeltraLate"));
    EXPECT_EQ (partsOf (v).deviceMenu.getText(), jackTestDevice) << "the open device stays chosen";
    EXPECT_EQ (partsOf (v).core.getDeviceManager().getCurrentAudioDevice(), device) << "and open";
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[2]->getToggleState()) << "with its ticks";

    // Destroying a ChildProcess does not end the process, so it is killed here. Its end is awaited
    // before the rescan, which could otherwise still find it.
    late.kill();
    late.waitForProcessToFinish (5000);
    partsOf (v).rescanButton.triggerClick();
    pump (100);
    EXPECT_FALSE (items().contains ("JACK - VeltraLate"));
}

//==============================================================================
namespace
{
    // What of a component shows in the view: its bounds, cut by every parent's.
    juce::Rectangle<int> shownArea (juce::Component& view, juce::Component& c)
    {
        auto area = view.getLocalArea (&c, c.getLocalBounds());

        // Each parent's bounds are turned into the view's coordinates before cutting. A box 30 px
        // high with 10 px above its viewport's top comes out 20 px high, and one scrolled right
        // out comes out empty. The loop stops before the view itself, so callers that care about
        // the view's own edge test that separately.
        for (auto* p = c.getParentComponent(); p != nullptr && p != &view; p = p->getParentComponent())
            area = area.getIntersection (view.getLocalArea (p, p->getLocalBounds()));

        return area;
    }

    bool isInsideScrollBar (juce::Component& c)
    {
        // The walk starts at the component itself, so a scroll bar counts as well as the parts
        // inside it.
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (dynamic_cast<juce::ScrollBar*> (p) != nullptr)
                return true;

        return false;
    }

    // Every control that shows in the panel (descending only into what is visible): buttons, fields, lists, meters,
    // texts, and whatever else draws with no child of its own.
    void collectControls (juce::Component& parent, juce::Array<juce::Component*>& found)
    {
        for (auto* c : parent.getChildren())
        {
            if (! c->isVisible() || isInsideScrollBar (*c))
                continue;

            // A control is taken whole and not searched further: a combo box holds a label of its
            // own, which would otherwise be listed as a second control. Plain containers are
            // searched but not listed.
            const bool control = dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::Label*> (c) != nullptr
                              || dynamic_cast<juce::ComboBox*> (c) != nullptr || dynamic_cast<juce::TextEditor*> (c) != nullptr
                              || dynamic_cast<LevelMeter*> (c) != nullptr || dynamic_cast<DbScale*> (c) != nullptr
                              || c->getNumChildComponents() == 0;

            if (control)
                found.add (c);
            else
                collectControls (*c, found);
        }
    }

    // The scroll bars that show: the view's own and the channel strip's.
    juce::Array<juce::Rectangle<int>> shownScrollBars (MainComponent& v)
    {
        juce::Array<juce::Rectangle<int>> bars;

        // Hidden bars are left out, so the size of the result tells how many show at the present
        // window size.
        for (auto* bar : { &partsOf (v).mainViewport.getVerticalScrollBar(), &partsOf (v).channelViewport.getHorizontalScrollBar() })
            if (bar->isVisible())
                bars.add (shownArea (v, *bar));

        return bars;
    }

    // Pixels of the disk panel's figure that are not its background: its text.
    int textPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The area must be in the image's coordinates. Anything but the exact background colour
        // counts, soft letter edges included.
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) != juce::Colour (0xff90906a) ? 1 : 0;

        return n;
    }
}

// From the Raspberry Pi's touch display to a maximised window, no widget
// covers another, and what does not fit scrolls.
TEST_F (DeviceTest, NothingOverlapsFromThePiScreenToMaximisedAndTheSmallestScrolls)
{
    struct Case { const char* what; int w, h; bool scrolls; };
    const Case cases[] = {
        { "800 x 480 window (its title bar and border taken off)", 792, 446, true },
        { "800 x 480 with the desktop's panel", 792, 410, true },
        { "taller than the closed-up rows need", 800, 520, false },
        { "the old minimum", 800, 550, false },
        { "maximised on a full HD screen", 1920, 1050, false },
    };

    auto& v = makeViewOnJackDevice();
    v.setVisible (true);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        v.setSize (c.w, c.h);
        pump (20);

        EXPECT_EQ (partsOf (v).mainViewport.canScrollVertically(), c.scrolls);
        EXPECT_FALSE (partsOf (v).mainViewport.canScrollHorizontally());

        // Every visible widget of the main panel lies within it and clear of the others.
        juce::Array<juce::Component*> shown;

        // Direct children share the panel's coordinates, so their bounds can be compared without
        // conversion. A child with no size covers nothing and is passed over.
        for (auto* child : partsOf (v).mainPanel.getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                shown.add (child);

        for (int i = 0; i < shown.size(); ++i)
        {
            EXPECT_TRUE (partsOf (v).mainPanel.getLocalBounds().contains (shown[i]->getBounds()))
                << shown[i]->getName() << " " << shown[i]->getBounds().toString();

            // Starting at i + 1 takes each pair once: four widgets give six comparisons. Widgets
            // that merely touch do not intersect.
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                    << "[" << shown[i]->getName() << "|" << typeid (*shown[i]).name() << "] " << shown[i]->getBounds().toString()
                    << " and [" << shown[j]->getName() << "|" << typeid (*shown[j]).name() << "] " << shown[j]->getBounds().toString();
        }

        // In pixels: scrolled to the bottom, the information panel shows in
        // full below "Select all", whose yellow text is not covered.
        partsOf (v).mainViewport.setViewPosition (0, partsOf (v).mainPanel.getHeight());
        // The position asked for lies past the end; the viewport stops at the furthest it can
        // scroll, which is 0 where everything fits.
        pump (20);
        const auto image = v.createComponentSnapshot (v.getLocalBounds());
        const auto info = v.getLocalArea (partsOf (v).infoPanel.getParentComponent(), partsOf (v).infoPanel.getBounds());
        const auto selectAll = shownArea (v, partsOf (v).selectAllLabel);
        EXPECT_TRUE (v.getLocalBounds().contains (info)) << info.toString();
        // A point 3 px inside the top right corner must have the panel's own background, which
        // shows that nothing is painted over it there.
        EXPECT_EQ (image.getPixelAt (info.getRight() - 3, info.getY() + 3), juce::Colour (0xff90906a));
        EXPECT_EQ (selectAll, v.getLocalArea (&partsOf (v).mainPanel, partsOf (v).selectAllLabel.getBounds())) << "\"Select all\" is cut";

        int yellow = 0;

        for (int y = selectAll.getY(); y < selectAll.getBottom(); ++y)
            for (int x = selectAll.getX(); x < selectAll.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Yellow is strong red and green with little blue: (200, 200, 40) counts, white
                // does not because its blue is 255.
                yellow += p.getRed() > 180 && p.getGreen() > 180 && p.getBlue() < 90 ? 1 : 0;
            }

        EXPECT_GT (yellow, 10) << "\"Select all\" shows";
        saveScreenshot (v, "layout-" + juce::String (c.w) + "x" + juce::String (c.h));
        partsOf (v).mainViewport.setViewPosition (0, 0);
    }
}

// On the Pi's screen the disk figures show whatever is scrolled, idle and
// during a take, and no control hides under a scroll bar: the view's, or the
// strip's when a device has more inputs than fit.
TEST_F (DeviceTest, OnThePiScreenTheDiskFiguresShowWithoutScrollingAndNoControlIsUnderAScrollBar)
{
    struct Case { const char* what; int w, h; };
    const Case cases[] = {
        { "800 x 480 window (its title bar and border taken off)", 792, 446 },
        { "800 x 480 window with no side border (its title bar taken off)", 800, 454 },
        { "800 x 480 with the desktop's panel", 792, 410 },
    };

    for (auto* device : { "JACK - VeltraTestSignal32", "JACK - VeltraTestSignal" })
    {
        SCOPED_TRACE (device);
        auto& v = makeView();
        ASSERT_TRUE (chooseDevice (device)) << "the test command starts this JACK client";
        tick ({ 0, 1 });
        v.setVisible (true);

        // The idle pass comes first. The take started in the second pass runs on through all three
        // window sizes and is stopped after this loop.
        for (const bool recording : { false, true })
        {
            SCOPED_TRACE (recording ? "during a take" : "no take");

            if (recording)
            {
                // The number of boxes goes into the prefix, "Pi32" for 32 inputs, so the two
                // devices' takes have different names.
                partsOf (v).core.setPrefix ("Pi" + juce::String (partsOf (v).channelCheckBoxes.size()));
                v.buttonClicked (&partsOf (v).recordButton);
                ASSERT_TRUE (waitFor ([&] { return v.isTakeRunning(); }, 5000));
                pump (300);
            }

            for (auto& c : cases)
            {
                SCOPED_TRACE (c.what);
                v.setSize (c.w, c.h);
                pump (20);
                ASSERT_TRUE (partsOf (v).mainViewport.canScrollVertically());

                const auto bars = shownScrollBars (v);
                // The view's own bar shows in all these sizes; the strip's joins it for the
                // 32-input device alone.
                ASSERT_EQ (bars.size(), juce::String (device).endsWith ("32") ? 2 : 1);

                juce::Array<juce::Component*> controls;
                collectControls (partsOf (v).mainPanel, controls);
                // Guards the loop below, which would pass without checking anything if the list
                // came back empty.
                EXPECT_GT (controls.size(), 30);

                for (auto* control : controls)
                {
                    // A control scrolled out of sight has an empty area here, which intersects no
                    // bar.
                    const auto shown = shownArea (v, *control);

                    for (auto bar : bars)
                        EXPECT_FALSE (shown.intersects (bar))
                            << "[" << control->getName() << "|" << typeid (*control).name() << "] "
                            << shown.toString() << " is under the scroll bar " << bar.toString();

                    // Nothing is cut at the side either ("Check card" at the
                    // right end of its strip), the strips scrolled aside apart.
                    const auto whole = v.getLocalArea (control, control->getLocalBounds());

                    // Left and right edges alone are compared, since being cut at the top or
                    // bottom is normal in a panel that scrolls.
                    if (! shown.isEmpty() && ! partsOf (v).channelContainer.isParentOf (control))
                    {
                        EXPECT_EQ (shown.getHorizontalRange(), whole.getHorizontalRange())
                            << "[" << control->getName() << "|" << typeid (*control).name() << "] is cut: "
                            << shown.toString() << " of " << whole.toString();
                    }
                }

                // At the top and scrolled to the bottom: the figures are in
                // the view, clear of the part that scrolls, with their text.
                for (const int scrolledTo : { 0, 1000 })
                {
                    // 1000 is past the end at these sizes, so the viewport stops at its bottom.
                    partsOf (v).mainViewport.setViewPosition (0, scrolledTo);
                    pump (20);
                    const auto image = v.createComponentSnapshot (v.getLocalBounds());

                    for (auto* figure : { &partsOf (v).infoPanel.diskSpaceLabel, &partsOf (v).infoPanel.timeRemainingLabel, &partsOf (v).infoPanel.bufferLabel })
                    {
                        const auto at = shownArea (v, *figure);
                        EXPECT_EQ (at, v.getLocalArea (figure, figure->getLocalBounds())) << "cut: " << figure->getText();
                        EXPECT_TRUE (v.getLocalBounds().contains (at)) << at.toString();
                        // Lying outside the viewport is what keeps the figures still while the
                        // panel scrolls.
                        EXPECT_FALSE (at.intersects (partsOf (v).mainViewport.getBounds())) << at.toString();
                        EXPECT_TRUE (figure->getText().isNotEmpty());
                        EXPECT_GT (textPixels (image, at), 40) << "no text shows for " << figure->getText();
                    }

                    // Idle, the buffer's length is known; during a take the figure may vary, so
                    // the words before it are all that is checked.
                    EXPECT_TRUE (partsOf (v).infoPanel.bufferLabel.getText().startsWith (recording ? "Disk buffer: " : "Disk buffer: 20 s"))
                        << partsOf (v).infoPanel.bufferLabel.getText();
                }

                // The gig's controls show unscrolled on the Pi's own screen:
                // the transport, and the boxes, names and meters in full.
                partsOf (v).mainViewport.setViewPosition (0, 0);
                pump (20);

                if (c.h == 446)
                {
                    // The casts give the braced list a single element type, without which the loop
                    // would not compile.
                    for (juce::Component* gig : { (juce::Component*) &partsOf (v).recordButton, (juce::Component*) &partsOf (v).stopButton,
                                                  (juce::Component*) &partsOf (v).counter, (juce::Component*) &partsOf (v).keepRecordingButton,
                                                  (juce::Component*) partsOf (v).channelCheckBoxes[0], (juce::Component*) partsOf (v).channelNameFields[0],
                                                  (juce::Component*) partsOf (v).channelMeters[0] })
                    {
                        EXPECT_EQ (shownArea (v, *gig), v.getLocalArea (gig, gig->getLocalBounds())) << gig->getName() << " is cut";
                    }
                }

                // Height, state and box count together keep the twelve pictures apart, as in
                // "pi-screen-446-idle-32".
                saveScreenshot (v, "pi-screen-" + juce::String (c.h) + (recording ? "-recording" : "-idle")
                                       + "-" + juce::String (partsOf (v).channelCheckBoxes.size()));
            }
        }

        v.buttonClicked (&partsOf (v).stopButton);
        // The take has to end, and any box it left open be closed, before the view is destroyed
        // and the next device gets a new one.
        ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 10000));
        closeModalBoxes();
        view.reset();
    }
}
