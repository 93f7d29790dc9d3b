// Where every widget of the main view sits, how the layout follows a resize,
// the channel area with few and many channels, and what the view paints.

#include "DeviceFixture.h"
#include "ViewFixture.h"

#include <array>
#include <vector>

// gtest names a suite after its fixture class, so these empty subclasses give the layout tests
// suites of their own, which a filter can select, while all set-up stays in the base fixtures.
class LayoutTest : public ViewTest {};
class LayoutDeviceTest : public DeviceTest {};

namespace
{
    using Rect = juce::Rectangle<int>;

    // The window sizes the layout is checked at, in this order: the initial
    // size, wider only, wider and taller, and back to the initial size.
    constexpr std::array<std::pair<int, int>, 4> sizes { { { 800, 550 }, { 1200, 550 }, { 1200, 900 }, { 800, 550 } } };

    // Rows are filled by aggregate initialisation: VELTRA_WIDGET supplies the first two members
    // and the three rectangles follow. Reordering the members breaks the table, or silently swaps
    // the columns.
    struct Placement
    {
        // The text of the macro's argument, so placementOf() and the expected name lists must
        // spell it exactly the same, down to "tickAllButton.operator*()".
        const char* name;
        // Looks the widget up in the view it is given. The table holds no component and can
        // therefore serve the fresh view of each test.
        juce::Component& (*widget) (MainComponent&);
        // Each is x, y, width, height, not two corners: folderField { 40, 5, 330, 20 } ends at x =
        // 370, 5 px before changeFolderButton at 375.
        Rect at800x550, at1200x550, at1200x900;   // bounds in the widget's parent

        // Takes an index into `sizes`, so the cases must follow that array's order. Indices 0 and
        // 3 are both 800 x 550 and share the default; a new size added to `sizes` needs a case
        // here, or it is compared with the 800 x 550 bounds.
        Rect at (size_t sizeIndex) const
        {
            switch (sizeIndex)
            {
                case 1:  return at1200x550;
                case 2:  return at1200x900;
                default: return at800x550;
            }
        }
    };

   // Expands to two initialisers, the name and a captureless lambda that converts to the function
   // pointer. The argument is pasted after "partsOf (v).", which is why a widget held by pointer
   // is written tickAllButton.operator*(): a leading * could not follow the dot.
   #define VELTRA_WIDGET(expr) #expr, [] (MainComponent& v) -> juce::Component& { return partsOf (v).expr; }

    // No device is open, so the channel container holds no strip and fills its viewport.
    const std::vector<Placement> placements
    {
        //                                          800 x 550              1200 x 550              1200 x 900
        { VELTRA_WIDGET (mainViewport),          { 0, 0, 800, 550 },    { 0, 0, 1200, 550 },    { 0, 0, 1200, 900 } },
        { VELTRA_WIDGET (mainPanel),             { 0, 0, 800, 550 },    { 0, 0, 1200, 550 },    { 0, 0, 1200, 900 } },
        // top row
        { VELTRA_WIDGET (deviceLabel),           { 10, 20, 100, 20 },   { 10, 20, 100, 20 },    { 10, 20, 100, 20 } },
        { VELTRA_WIDGET (deviceMenu),       { 10, 40, 200, 20 },   { 10, 40, 200, 20 },    { 10, 40, 200, 20 } },
        { VELTRA_WIDGET (rescanButton),          { 150, 18, 60, 20 },   { 150, 18, 60, 20 },    { 150, 18, 60, 20 } },
        { VELTRA_WIDGET (remoteButton),          { 600, 40, 80, 20 },   { 600, 40, 80, 20 },    { 600, 40, 80, 20 } },
        { VELTRA_WIDGET (sampleRateMenu),               { 220, 40, 100, 20 },  { 220, 40, 100, 20 },   { 220, 40, 100, 20 } },
        { VELTRA_WIDGET (sampleRateLabel),       { 220, 20, 100, 20 },  { 220, 20, 100, 20 },   { 220, 20, 100, 20 } },
        { VELTRA_WIDGET (bitDepthMenu),             { 330, 40, 100, 20 },  { 330, 40, 100, 20 },   { 330, 40, 100, 20 } },
        { VELTRA_WIDGET (resolutionLabel),       { 330, 20, 100, 20 },  { 330, 20, 100, 20 },   { 330, 20, 100, 20 } },
        { VELTRA_WIDGET (saveSettingsButton),    { 440, 40, 150, 20 },  { 440, 40, 150, 20 },   { 440, 40, 150, 20 } },
        { VELTRA_WIDGET (webSiteButton),         { 730, 10, 60, 49 },   { 1130, 10, 60, 49 },   { 1130, 10, 60, 49 } },
        // file settings strip
        { VELTRA_WIDGET (fileSettingsViewport),  { 10, 70, 780, 30 },   { 10, 70, 1180, 30 },   { 10, 70, 1180, 30 } },
        { VELTRA_WIDGET (fileSettingsPanel),     { 0, 0, 780, 30 },     { 0, 0, 1180, 30 },     { 0, 0, 1180, 30 } },
        { VELTRA_WIDGET (prefixPanel),           { 0, 0, 200, 30 },     { 0, 0, 200, 30 },      { 0, 0, 200, 30 } },
        { VELTRA_WIDGET (folderPanel),           { 210, 0, 570, 30 },   { 210, 0, 970, 30 },    { 210, 0, 970, 30 } },
        { VELTRA_WIDGET (prefixLabel),           { 0, 5, 50, 20 },      { 0, 5, 50, 20 },       { 0, 5, 50, 20 } },
        { VELTRA_WIDGET (prefixField),              { 50, 5, 140, 20 },    { 50, 5, 140, 20 },     { 50, 5, 140, 20 } },
        { VELTRA_WIDGET (folderField),              { 40, 5, 330, 20 },    { 40, 5, 330, 20 },     { 40, 5, 330, 20 } },
        { VELTRA_WIDGET (pathLabel),             { 0, 5, 40, 20 },      { 0, 5, 40, 20 },       { 0, 5, 40, 20 } },
        { VELTRA_WIDGET (changeFolderButton),    { 375, 5, 100, 20 },   { 375, 5, 100, 20 },    { 375, 5, 100, 20 } },
        { VELTRA_WIDGET (checkCardButton),       { 480, 5, 85, 20 },    { 480, 5, 85, 20 },     { 480, 5, 85, 20 } },
        // transport row
        { VELTRA_WIDGET (recordButton),          { 10, 120, 95, 30 },   { 10, 120, 95, 30 },    { 10, 120, 95, 30 } },
        { VELTRA_WIDGET (stopButton),            { 115, 120, 95, 30 },  { 115, 120, 95, 30 },   { 115, 120, 95, 30 } },
        { VELTRA_WIDGET (counter),               { 220, 120, 195, 30 }, { 220, 120, 195, 30 },  { 220, 120, 195, 30 } },
        { VELTRA_WIDGET (dropoutLabel),          { 425, 120, 165, 30 }, { 425, 120, 165, 30 },  { 425, 120, 165, 30 } },
        { VELTRA_WIDGET (takeWhereLabel),        { 10, 152, 670, 24 },  { 10, 152, 1070, 24 },  { 10, 152, 1070, 24 } },
        { VELTRA_WIDGET (donateButton),          { 700, 120, 100, 20 }, { 1100, 120, 100, 20 }, { 1100, 120, 100, 20 } },
        // channel area
        { VELTRA_WIDGET (channelListLabel),      { 10, 180, 100, 30 },  { 10, 180, 100, 30 },   { 10, 180, 100, 30 } },
        { VELTRA_WIDGET (namesInFileNamesButton), { 120, 185, 220, 20 }, { 120, 185, 220, 20 }, { 120, 185, 220, 20 } },
        { VELTRA_WIDGET (keepRecordingButton),   { 350, 185, 140, 20 }, { 350, 185, 140, 20 },  { 350, 185, 140, 20 } },
        { VELTRA_WIDGET (dbScale),               { 10, 210, 30, 210 },  { 10, 210, 30, 210 },   { 10, 210, 30, 210 } },
        { VELTRA_WIDGET (channelViewport),       { 42, 210, 748, 210 }, { 42, 210, 1148, 210 }, { 42, 210, 1148, 210 } },
        { VELTRA_WIDGET (channelContainer),      { 0, 0, 748, 210 },    { 0, 0, 1148, 210 },    { 0, 0, 1148, 210 } },
        { VELTRA_WIDGET (selectAllLabel),        { 700, 425, 60, 20 },  { 1100, 425, 60, 20 },  { 1100, 425, 60, 20 } },
        { VELTRA_WIDGET (tickAllButton.operator*()),  { 760, 425, 30, 20 },  { 1160, 425, 30, 20 },  { 1160, 425, 30, 20 } },
        { VELTRA_WIDGET (preRecordLabel),        { 10, 425, 75, 20 },   { 10, 425, 75, 20 },    { 10, 425, 75, 20 } },
        { VELTRA_WIDGET (preRecordMenu),        { 85, 425, 70, 20 },   { 85, 425, 70, 20 },    { 85, 425, 70, 20 } },
        { VELTRA_WIDGET (preRecordCostLabel),    { 160, 425, 530, 20 }, { 160, 425, 930, 20 },  { 160, 425, 930, 20 } },
        // bottom
        { VELTRA_WIDGET (infoPanel),             { 10, 490, 780, 50 },  { 10, 490, 1180, 50 },  { 10, 840, 1180, 50 } },
    };

   #undef VELTRA_WIDGET

    // Finds a row by its exact name. An unknown name fails the test but still yields a valid
    // reference, so the caller carries on with the first row's bounds and may report further
    // failures that follow from the first.
    const Placement& placementOf (const juce::String& name)
    {
        for (auto& p : placements)
            if (name == p.name)
                return p;

        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // reference, hence a recorded failure and a fallback row.
        ADD_FAILURE() << "no widget " << name;
        return placements.front();
    }

    juce::String sizeText (int w, int h)     { return juce::String (w) + " x " + juce::String (h); }
    // Rectangles are compared as text so that a failed check prints readable numbers for both
    // sides.
    std::string str (Rect r)                 { return r.toString().toStdString(); }

    // Works on its own copy and puts both sides of a comparison in the same case-sensitive order,
    // so table order does not matter. A name listed twice still counts twice.
    juce::StringArray sorted (juce::StringArray a)
    {
        a.sort (false);
        return a;
    }

    // Red, green and blue each within `tolerance` of the expected colour, fully opaque.
    bool near (juce::Colour c, juce::uint32 expectedArgb, int tolerance)
    {
        const juce::Colour e (expectedArgb);
        // The channels are 8-bit values promoted to int before the subtraction, so a darker pixel
        // gives a negative difference instead of wrapping. For 0xffffff00 and a tolerance of 16,
        // red and green must be at least 239 and blue at most 16.
        return c.getAlpha() == 255
            && std::abs (c.getRed() - e.getRed()) <= tolerance
            && std::abs (c.getGreen() - e.getGreen()) <= tolerance
            && std::abs (c.getBlue() - e.getBlue()) <= tolerance;
    }
}

//==============================================================================
TEST_F (LayoutTest, EveryWidgetSitsAtItsPlaceAtEachWindowSize)
{
    auto& v = makeView();
    // 18 strips of 40 px take 720 of the viewport's 748 px; 19 would take 760 and widen the
    // container beyond the width in the table.
    ASSERT_LT (partsOf (v).channelCheckBoxes.size(), 19) << "the table assumes strips that fit in the channel area";

    // One view goes through all the sizes, so the last pass also shows that shrinking from 1200 x
    // 900 restores the first layout and leaves nothing behind from the larger ones.
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const auto [w, h] = sizes[i];
        // JUCE lays out children inside setSize, so the bounds can be read at once without running
        // the message loop. Setting an unchanged size does no new layout, so the first pass checks
        // what construction left.
        v.setSize (w, h);
        ASSERT_EQ (v.getLocalBounds(), Rect (0, 0, w, h));

        for (auto& p : placements)
            EXPECT_EQ (str (p.widget (v).getBounds()), str (p.at (i))) << p.name << " at " << sizeText (w, h);
    }
}

// The same table read as rules: which widgets move, which widen or grow,
// and that every other one keeps its place.
TEST_F (LayoutTest, WideningMovesRightHandWidgetsAndGrowingTallerMovesOnlyTheInfoPanel)
{
    // No view is made here: only the table's columns are compared with each other. The test above
    // is what ties those numbers to the real widgets.
    juce::StringArray moved, resized;

    for (auto& p : placements)
    {
        // Position is the top left corner alone, so a widget that only stretches is not counted as
        // moved: takeWhereLabel stays at 10, 152 while its width goes from 670 to 1070.
        if (p.at1200x550.getPosition() != p.at800x550.getPosition())   moved.add (p.name);
        if (p.at1200x550.getWidth() != p.at800x550.getWidth())         resized.add (p.name);
    }

    EXPECT_EQ (sorted (moved), sorted ({ "webSiteButton", "donateButton", "selectAllLabel", "tickAllButton.operator*()" }));
    EXPECT_EQ (sorted (resized), sorted ({ "mainViewport", "mainPanel", "fileSettingsViewport", "fileSettingsPanel",
                                           "folderPanel", "channelViewport", "channelContainer", "infoPanel",
                                           "preRecordCostLabel", "takeWhereLabel" }));

    // The same lists are used again for the second step, from 1200 x 550 to 1200 x 900, and must
    // not carry over names from the first.
    moved.clear();
    resized.clear();

    for (auto& p : placements)
    {
        if (p.at1200x900.getPosition() != p.at1200x550.getPosition())  moved.add (p.name);
        if (p.at1200x900.getHeight() != p.at1200x550.getHeight())      resized.add (p.name);
        EXPECT_EQ (p.at1200x900.getWidth(), p.at1200x550.getWidth()) << p.name;
    }

    EXPECT_EQ (moved, juce::StringArray ({ "infoPanel" }));
    EXPECT_EQ (sorted (resized), sorted ({ "mainViewport", "mainPanel" }));
    // The table has y = 840 and height 50, so the bottom is at 890.
    EXPECT_EQ (placementOf ("infoPanel").at1200x900.getBottom(), 900 - 10) << "10 px above the bottom edge";
    // The extra 350 px of window height do not go to the channel area, which keeps its fixed 210
    // px.
    EXPECT_EQ (placementOf ("channelViewport").at1200x900.getHeight(), MainComponent::channelAreaHeight);
}

// Each pair is checked once, 66 pairs for the 12 names. Bounds are relative to a widget's parent,
// so only widgets that share a parent may be added to the list.
TEST_F (LayoutTest, TopAndTransportRowsDoNotOverlapAtTheInitialSize)
{
    auto& v = makeView();
    const juce::StringArray rows { "deviceLabel", "deviceMenu", "sampleRateMenu", "sampleRateLabel", "bitDepthMenu",
                                   "resolutionLabel", "saveSettingsButton", "webSiteButton",
                                   "recordButton", "stopButton", "counter", "donateButton" };

    for (int a = 0; a < rows.size(); ++a)
        for (int b = a + 1; b < rows.size(); ++b)
        {
            const auto ra = placementOf (rows[a]).widget (v).getBounds();
            const auto rb = placementOf (rows[b]).widget (v).getBounds();
            // Touching edges do not count as an overlap: deviceLabel ends at y = 40, exactly where
            // deviceMenu begins.
            EXPECT_FALSE (ra.intersects (rb)) << rows[a] << " " << str (ra) << " overlaps " << rows[b] << " " << str (rb);
        }
}

//==============================================================================
// The container is 40 px per strip, but never narrower than its viewport.
TEST_F (LayoutTest, ChannelContainerFillsTheViewportOrGrowsForManyStrips)
{
    struct Case { int strips, viewWidth, containerWidth; };
    // At 800 px the viewport is 748 wide: 18 strips need 720 and are stretched to 748, 19 need 760
    // and exceed it. At 1400 px the viewport's 1348 is again more than the 1280 of 32 strips. The
    // last case repeats the first to show that the container shrinks back.
    const Case cases[] { { 2, 800, 748 }, { 18, 800, 748 }, { 19, 800, 760 }, { 32, 800, 1280 }, { 32, 1400, 1348 }, { 2, 800, 748 } };

    auto& v = makeView();

    for (auto c : cases)
    {
        // Check boxes are put in directly, with no device open, because the container's width
        // follows from their number.
        partsOf (v).channelCheckBoxes.clear();

        for (int i = 0; i < c.strips; ++i)
            partsOf (v).channelCheckBoxes.add (new CheckBox ("cb" + juce::String (i)));

        v.setSize (c.viewWidth, 550);
        // Needed besides setSize: several cases in a row use the same 800 px, where the size does
        // not change and the new number of strips would go unnoticed.
        v.layoutChannels();

        // 20 is the 10 px margin on both sides; 32 is the 30 px dB scale and a 2 px gap. 800 - 52
        // = 748.
        EXPECT_EQ (partsOf (v).channelViewport.getWidth(), c.viewWidth - 20 - 32);   // beside the dB scale
        EXPECT_EQ (str (partsOf (v).channelContainer.getBounds()), str (Rect (0, 0, c.containerWidth, 210)))
            << c.strips << " strips in a " << c.viewWidth << " px wide view";
    }
}

// Real devices: the 4-channel and the 32-channel JACK test clients. Switching
// from 32 channels back to 4 shrinks the container again.
TEST_F (LayoutDeviceTest, ChannelAreaOfRealDevicesScrollsOnlyWhenTheStripsDoNotFit)
{
    struct Case { const char* device; int channels, containerWidth; bool scrolls; };
    const Case cases[] { { "JACK - VeltraTestSignal", 4, 748, false },
                         { "JACK - VeltraTestSignal32", 32, 1280, true },
                         { "JACK - VeltraTestSignal", 4, 748, false } };

    auto& v = makeView();
    auto& viewport = partsOf (v).channelViewport;

    for (auto c : cases)
    {
        SCOPED_TRACE (c.device);
        ASSERT_TRUE (chooseDevice (c.device)) << "the test command starts this JACK client";
        // Stops here on a wrong count, since the widths below depend on it and getLast() needs at
        // least one box.
        ASSERT_EQ (partsOf (v).channelCheckBoxes.size(), c.channels);

        EXPECT_EQ (str (viewport.getBounds()), str (Rect (42, 210, 748, 210)));
        EXPECT_EQ (str (partsOf (v).channelContainer.getBounds()), str (Rect (0, 0, c.containerWidth, 210)));
        EXPECT_EQ (viewport.getHorizontalScrollBar().isVisible(), c.scrolls);
        // A visible horizontal bar takes height from the view area, and the content is as tall as
        // the viewport, so a vertical bar could easily appear along with it.
        EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());

        auto* lastBox = partsOf (v).channelCheckBoxes.getLast();
        // The view area and the box bounds are both in the container's coordinates, so they
        // compare directly. The whole box must be inside; a partly visible one does not count.
        EXPECT_EQ (viewport.getViewArea().contains (lastBox->getBounds()), ! c.scrolls);

        viewport.setViewPosition (100000, 0);   // as far right as it goes
        // The viewport limits the position to content width minus view width: 1280 - 748 = 532 for
        // 32 channels, and 0 for 4, where there is nothing to scroll.
        EXPECT_EQ (viewport.getViewPositionX(), c.containerWidth - 748);
        EXPECT_TRUE (viewport.getViewArea().contains (lastBox->getBounds())) << "the last strip can be scrolled into view";
        EXPECT_EQ (viewport.getViewPositionY(), 0);

        // The next device's first check expects the view at the left edge.
        viewport.setViewPosition (0, 0);
    }
}

//==============================================================================
TEST_F (LayoutTest, HaltOverlayFollowsResizesOnlyWhileShown)
{
    auto& v = makeView();
    auto& overlay = *partsOf (v).haltOverlay;

    // Visibility is set before each resize because it decides, at that moment, whether the overlay
    // is given the new size.
    overlay.setVisible (true);
    v.setSize (1000, 700);
    EXPECT_EQ (str (overlay.getBounds()), str (Rect (0, 0, 1000, 700)));

    overlay.setVisible (false);
    v.setSize (1200, 900);
    EXPECT_EQ (str (overlay.getBounds()), str (Rect (0, 0, 1000, 700))) << "a hidden overlay keeps its old size";

    // Showing it again is followed by a resize before the bounds are checked, so the test does not
    // say what they are in between.
    overlay.setVisible (true);
    v.setSize (800, 550);
    EXPECT_EQ (str (overlay.getBounds()), str (Rect (0, 0, 800, 550)));
}

//==============================================================================
// The whole view rendered as a person sees it at 800 x 550. The spots are
// chosen from the bounds table so that no text, editor or button covers them.
TEST_F (LayoutTest, ViewPaintsItsBackgroundPanelsAndYellowCounter)
{
    auto& v = makeView();
    // The spots below are fixed pixel positions and mean nothing at another size.
    ASSERT_EQ (v.getLocalBounds(), Rect (0, 0, 800, 550));

    // Renders the component tree into an image at scale 1, so image pixels and view coordinates
    // are the same.
    const auto image = v.createComponentSnapshot (v.getLocalBounds());
    ASSERT_EQ (image.getWidth(), 800);
    ASSERT_EQ (image.getHeight(), 550);

    struct Spot { int x, y; juce::uint32 argb; const char* what; };
    // Example: the file settings strip starts at 10, 70 and the prefix label 5 px lower, so 12, 72
    // is bare panel. The prefix panel ends at x = 210 and the folder panel starts at 220, so x =
    // 215 is the gap.
    const Spot spots[]
    {
        { 400, 160, 0xff555555, "background between the transport row and the channel list" },
        { 400, 450, 0xff555555, "background between the channel area and the info panel" },
        { 795, 300, 0xff555555, "background right of the channel area" },
        { 215,  85, 0xff555555, "background in the gap between the prefix and folder panels" },
        { 448, 250, 0xff182947, "channel container, between check box row and meters" },
        { 768, 388, 0xff182947, "channel container, below the meters" },
        {  12,  72, 0xff003366, "prefix panel, above its label" },
        { 205,  85, 0xff003366, "prefix panel, right of the prefix editor" },
        { 230,  72, 0xff003366, "folder panel, above the path label" },
        { 787,  85, 0xff003366, "folder panel, right of the card check button" },
        { 410, 515, 0xff90906a, "info panel, between its labels" },
        { 780, 535, 0xff90906a, "info panel, lower right corner" },
        { 359, 121, 0xff636262, "counter, top right" },
        { 221, 121, 0xff636262, "counter, top left" },
        { 359, 148, 0xff636262, "counter, bottom right" },
    };

    // Flat fills are compared exactly, alpha included, unlike the smoothed text below.
    for (auto s : spots)
        EXPECT_EQ (image.getPixelAt (s.x, s.y).getARGB(), s.argb)
            << s.what << " at " << s.x << "," << s.y << ": got " << image.getPixelAt (s.x, s.y).toDisplayString (true);

    // The counter's text is drawn in yellow.
    const auto counterArea = partsOf (v).counter.getBounds();
    // Smoothed glyph edges blend into the background, so only nearly pure yellow is counted. The
    // counter's bounds serve as image coordinates because the main viewport and panel both start
    // at 0, 0.
    int yellowPixels = 0;

    for (int y = counterArea.getY(); y < counterArea.getBottom(); ++y)
        for (int x = counterArea.getX(); x < counterArea.getRight(); ++x)
            if (near (image.getPixelAt (x, y), 0xffffff00, 16))
                ++yellowPixels;

    // A low bar, 30 of the counter's 195 x 30 = 5850 pixels, so that the check does not depend on
    // the exact font.
    EXPECT_GE (yellowPixels, 30) << "the counter shows its time in yellow";
    EXPECT_EQ (partsOf (v).counter.timeLabel.getText(), "00:00:00.0");
}
