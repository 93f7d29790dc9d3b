/*
 * Draws the widgets into off-screen images and compares single pixels, so their look is pinned
 * down without opening a window. A test sets a component's bounds and public fields, paints it and
 * then probes points chosen from the layout arithmetic, such as the middle of a meter segment or
 * the edge of a border. Exact comparison is kept for opaque pixels, while translucent or blended
 * ones get a tolerance. The tests of the two label-carrying components also check where the labels
 * sit, and call paint() alone for the background. Each test builds its own components, so none
 * depends on another.
 */
#include "CounterComponent.h"
#include "CheckBox.h"
#include "backgroundComponent.h"
#include "infoComponent.h"
#include "vuMeter2.h"

#include <gtest/gtest.h>

namespace
{
    // Paints the component (and its children) into a fresh image, transparent
    // or filled with a colour first.
    juce::Image render (juce::Component& c, juce::Colour under = juce::Colours::transparentBlack)
    {
        // The image takes its size from the component, so bounds must be set before rendering. It
        // starts cleared, which lets a test tell an unpainted pixel by its zero alpha.
        juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (img);
        g.fillAll (under);
        // Passing true ignores the component's own alpha level, so the pixels show only what the
        // painting code chose.
        c.paintEntireComponent (g, true);
        return img;
    }

    // Packed as 0xAARRGGBB. Suits exact comparison of opaque pixels; a translucent pixel is stored
    // premultiplied and may come back a step or so off.
    juce::uint32 argb (const juce::Image& img, int x, int y)
    {
        return img.getPixelAt (x, y).getARGB();
    }

    constexpr juce::uint32 black  = 0xFF000000;
    constexpr juce::uint32 green  = 0xFF008000;
    constexpr juce::uint32 yellow = 0xFFFFFF00;
    constexpr juce::uint32 red    = 0xFFFF0000;
    constexpr juce::uint32 white  = 0xFFFFFFFF;

    // Centre row of segment k (0 = bottom) of a 30 x 130 meter: 5-px segments.
    int segmentMiddle (int k) { return 130 - 5 * k - 3; }
}

//==============================================================================
TEST (vuMeter2, DefaultsAndSegmentColours)
{
    vuMeter2 m;

    // ASSERT rather than EXPECT: the loop below indexes 24 entries and must not run past a shorter
    // list.
    ASSERT_EQ (m.segmentColours.size(), 24u);
    // From the bottom up: segments 0 to 17 are green, 18 to 21 yellow, 22 and 23 red.
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ (m.segmentColours[i].getARGB(), i < 18 ? green : i < 22 ? yellow : red) << i;

    EXPECT_EQ (m.level, 0.0f);
    EXPECT_EQ (m.minDb, -42.0f);
    EXPECT_EQ (m.maxDb, 0.0f);
    EXPECT_EQ (m.backgroundColour.getARGB(), black);
}

TEST (vuMeter2, LitSegmentsFollowTheLevel)
{
    struct Case { float level; int fullSegments; };

    // The count is the whole part of level * 24: 0.5 gives 12, and 0.52 gives 12.48, so 12 full
    // segments and a fraction. 20/24 lands exactly on a boundary, where segment 20 must stay dark.
    const Case cases[] = {
        { 0.0f,          0 },
        { 0.5f,         12 },
        { 0.52f,        12 },   // plus a partial 13th segment, checked below
        { 20.0f / 24.0f, 20 },
        { 1.0f,         24 },
    };

    for (const auto& c : cases)
    {
        vuMeter2 m;
        // 24 segments of 5 px take 120 of the 130 rows, which leaves 10 spare rows at the top.
        m.setBounds (0, 0, 30, 130);
        m.level = c.level;
        const auto img = render (m);

        for (int k = 0; k < 24; ++k)
        {
            // Segment 0 covers rows 125 to 129 with its middle at 127, and segment 23 covers rows
            // 10 to 14 with its middle at 12. The outline rows are therefore y - 2 and y + 2.
            const int y = segmentMiddle (k);

            if (k < c.fullSegments)
            {
                EXPECT_EQ (argb (img, 15, y), m.segmentColours[(size_t) k].getARGB()) << "level " << c.level << " segment " << k;
                // 1-px black outline on every side of a lit segment
                EXPECT_EQ (argb (img, 15, y - 2), black) << "level " << c.level << " top outline " << k;
                EXPECT_EQ (argb (img, 15, y + 2), black) << "level " << c.level << " bottom outline " << k;
                EXPECT_EQ (argb (img, 0, y), black)      << "level " << c.level << " left outline " << k;
                EXPECT_EQ (argb (img, 29, y), black)     << "level " << c.level << " right outline " << k;
                // The fill starts right beside the outline, at the second column.
                EXPECT_EQ (argb (img, 1, y), m.segmentColours[(size_t) k].getARGB());
            }
            else if (k > c.fullSegments || c.level != 0.52f)
            {
                // Segment 12 at level 0.52 is the one left out, since it is neither fully lit nor
                // black. At the other levels the first segment above the lit ones must be black
                // too.
                EXPECT_EQ (argb (img, 15, y), black) << "level " << c.level << " unlit segment " << k;
            }
        }

        // The top 10 rows are never lit.
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ (argb (img, 15, y), black) << "level " << c.level << " row " << y;
    }
}

TEST (vuMeter2, PartialSegmentIsDrawnAtTheFractionalOpacity)
{
    vuMeter2 m;
    m.setBounds (0, 0, 30, 130);
    m.level = 0.52f;
    const auto img = render (m);

    // 13th segment: green at opacity 0.48 over black.
    const auto c = img.getPixelAt (15, segmentMiddle (12));
    // The segment is blended onto the meter's opaque black, so the result is a darker green and
    // not a translucent one.
    EXPECT_EQ (c.getAlpha(), 255);
    EXPECT_EQ (c.getRed(), 0);
    EXPECT_EQ (c.getBlue(), 0);
    // 0.52 * 24 = 12.48 leaves 0.48 for this segment, and 128 * 0.48 = 61.44. The tolerance
    // accepts 60 to 63, which covers rounding in the blend.
    EXPECT_NEAR (c.getGreen(), 0x80 * 0.48, 2.0);

    // Its outline is drawn at full opacity.
    EXPECT_EQ (argb (img, 15, segmentMiddle (12) - 2), black);
    EXPECT_EQ (argb (img, 0, segmentMiddle (12)), black);
}

TEST (vuMeter2, AdaptsToOtherSizes)
{
    vuMeter2 m;
    // 48 / 24 = 2 rows per segment, just enough for a top and a bottom outline row.
    m.setBounds (0, 0, 10, 48);   // 2-px segments, no unlit strip
    m.level = 1.0f;
    const auto img = render (m);

    // With 2-px segments the outlines cover everything: all rows are black.
    EXPECT_EQ (argb (img, 5, 1), black);

    // The same meter is resized with its level kept, so this also shows that the segment height
    // follows the current bounds: 240 / 24 = 10.
    m.setBounds (0, 0, 10, 240);  // 10-px segments
    const auto tall = render (m);
    // Segment 0 now covers rows 230 to 239 and segment 23 rows 0 to 9, so rows 235 and 5 fall
    // inside their fills.
    EXPECT_EQ (argb (tall, 5, 235), green);
    EXPECT_EQ (argb (tall, 5, 5), red);
    EXPECT_EQ (argb (tall, 5, 230), black);   // outline between segments 0 and 1
}

//==============================================================================
TEST (CheckBox, ColoursFollowStateAndEnablement)
{
    struct Case { bool ticked; bool enabled; juce::uint32 fill; };

    // Ticked is red and unticked white. Disabling keeps the colour and lowers alpha to 0x99, which
    // is 153 of 255, or 60 %.
    const Case cases[] = {
        { true,  true,  0xFFFF0000 },
        { false, true,  0xFFFFFFFF },
        { true,  false, 0x99FF0000 },
        { false, false, 0x99FFFFFF },
    };

    for (const auto& c : cases)
    {
        CheckBox box ("cb0");
        box.labelText = "1";
        box.setBounds (0, 0, 40, 30);
        box.setToggleState (c.ticked, juce::dontSendNotification);
        box.setEnabled (c.enabled);

        const auto img = render (box);
        const juce::Colour expected (c.fill);

        // With 4-px gaps the box spans columns 4 to 35 of 40. The points include its first and
        // last columns and its top row, and keep clear of the centred label.
        for (auto p : { juce::Point<int> (6, 2), juce::Point<int> (33, 27), juce::Point<int> (4, 15), juce::Point<int> (35, 0) })
        {
            const auto px = img.getPixelAt (p.x, p.y);
            EXPECT_NEAR (px.getAlpha(), expected.getAlpha(), 1) << p.toString() << " ticked " << c.ticked << " enabled " << c.enabled;
            // colour channels come back unpremultiplied, so allow rounding
            EXPECT_NEAR (px.getRed(), expected.getRed(), 3)     << p.toString();
            EXPECT_NEAR (px.getGreen(), expected.getGreen(), 3) << p.toString();
            EXPECT_NEAR (px.getBlue(), expected.getBlue(), 3)   << p.toString();
        }

        // 4-px gaps left and right stay empty.
        for (int y : { 0, 15, 29 })
            for (int x : { 0, 3, 36, 39 })
                EXPECT_EQ (img.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

        // The label text is drawn in black, centred.
        bool anyDark = false;
        // A 10 x 14 window around the centre (20, 15). Pure red has a perceived brightness of
        // about 0.49 and white 1.0, so only the text can fall below 0.2 on either fill.
        for (int y = 8; y < 22; ++y)
            for (int x = 15; x < 25; ++x)
                anyDark = anyDark || img.getPixelAt (x, y).getPerceivedBrightness() < 0.2f;
        EXPECT_TRUE (anyDark) << "ticked " << c.ticked << " enabled " << c.enabled;
    }
}

TEST (CheckBox, LookIgnoresHoverAndPressAndEmptyLabelDrawsOnlyTheBox)
{
    // "checkALL" is only the button's name; labelText is left empty, so no text at all may appear.
    CheckBox box ("checkALL");
    box.setBounds (0, 0, 30, 20);
    box.setToggleState (true, juce::dontSendNotification);

    const auto normal = render (box);

    // A width of 30 less the two gaps leaves columns 4 to 25. ASSERT stops at the first wrong
    // pixel instead of reporting hundreds.
    for (int x = 4; x < 26; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ (argb (normal, x, y), red) << x << "," << y;   // the button text "checkALL" is never drawn

    for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        // Forces the hover or pressed state without a mouse. The tick stays as it was, so a
        // differing pixel could come only from the button state.
        box.setState (state);
        const auto img = render (box);

        for (int x = 0; x < 30; ++x)
            for (int y = 0; y < 20; ++y)
                ASSERT_EQ (argb (img, x, y), argb (normal, x, y)) << "state " << (int) state << " at " << x << "," << y;
    }
}

TEST (CheckBox, NarrowBoxFillsNothing)
{
    CheckBox box ("cb0");
    // The two 4-px gaps use up the whole width of 8, so the box has no columns left to fill.
    box.setBounds (0, 0, 8, 20);
    box.setToggleState (true, juce::dontSendNotification);
    const auto img = render (box);

    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ (img.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

//==============================================================================
TEST (backgroundComponent, DefaultPaintsNothing)
{
    backgroundComponent panel;
    panel.setBounds (0, 0, 50, 40);

    EXPECT_FALSE (panel.image.isValid());
    EXPECT_EQ (panel.borderColour.getARGB(), 0x00000000u);
    // The thickness is 1 by default, yet nothing is drawn because drawBorder is off.
    EXPECT_EQ (panel.borderThickness, 1.0f);
    EXPECT_FALSE (panel.drawBorder);
    EXPECT_EQ (panel.backgroundColour.getARGB(), 0x00FFFFFFu);
    EXPECT_TRUE (panel.text.isEmpty());
    EXPECT_EQ (panel.textColour.getARGB(), 0x00000000u);
    EXPECT_EQ (panel.getNumChildComponents(), 0);

    // An opaque, unusual colour underneath shows up painting that a transparent image could hide.
    const auto img = render (panel, juce::Colour (0xFF123456));
    for (int x = 0; x < 50; x += 7)
        for (int y = 0; y < 40; y += 3)
            ASSERT_EQ (argb (img, x, y), 0xFF123456u) << x << "," << y;
}

TEST (backgroundComponent, BorderAndFill)
{
    backgroundComponent panel;
    // A 2-px border on each side of 400 x 275 leaves a fill of 396 x 271, whose last pixel is
    // (397, 272).
    panel.setBounds (0, 0, 400, 275);
    panel.drawBorder = true;
    panel.borderThickness = 2.0f;
    panel.borderColour = juce::Colours::white;
    panel.backgroundColour = juce::Colour (0xFF336699);

    const auto img = render (panel);

    // Border: the outer two pixels on every side.
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (399, 274), juce::Point<int> (398, 273),
                    juce::Point<int> (200, 0), juce::Point<int> (200, 1), juce::Point<int> (200, 274), juce::Point<int> (0, 137),
                    juce::Point<int> (1, 137), juce::Point<int> (398, 137), juce::Point<int> (399, 137) })
        EXPECT_EQ (argb (img, p.x, p.y), white) << p.toString();

    // Fill: (2, 2, 396, 271).
    for (auto p : { juce::Point<int> (2, 2), juce::Point<int> (397, 2), juce::Point<int> (2, 272), juce::Point<int> (397, 272),
                    juce::Point<int> (200, 137) })
        EXPECT_EQ (argb (img, p.x, p.y), 0xFF336699u) << p.toString();
}

TEST (backgroundComponent, ThickBorderLeavesNoFill)
{
    backgroundComponent panel;
    panel.setBounds (0, 0, 20, 100);
    panel.drawBorder = true;
    // Two borders of 12 need 24 columns and only 20 exist, so they meet across the width. The
    // height alone would still leave 76 rows of fill, and none of it may show.
    panel.borderThickness = 12.0f;
    panel.borderColour = juce::Colours::white;
    panel.backgroundColour = juce::Colours::red;

    const auto img = render (panel);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 100; ++y)
            ASSERT_EQ (argb (img, x, y), white) << x << "," << y;
}

TEST (backgroundComponent, ImageReplacesBorderAndFillButNotCaption)
{
    // 4 x 4 pixels stretched over 200 x 60, so blue at distant points shows that the image is
    // scaled to the panel and not drawn at its own size.
    juce::Image blue (juce::Image::ARGB, 4, 4, true);
    blue.clear (blue.getBounds(), juce::Colours::blue);

    backgroundComponent panel;
    panel.setBounds (0, 0, 200, 60);
    panel.image = blue;
    panel.drawBorder = true;
    panel.borderThickness = 3.0f;
    panel.borderColour = juce::Colours::white;
    panel.backgroundColour = juce::Colours::green;

    // Away from the edges, where resampling blends with what lies outside the image.
    const auto plain = render (panel);
    // (2, 2) and (2, 30) would lie in the 3-px white border, (196, 56) and (100, 5) in the green
    // fill. Blue at all four shows that the image hides both.
    for (auto p : { juce::Point<int> (2, 2), juce::Point<int> (2, 30), juce::Point<int> (196, 56), juce::Point<int> (100, 5) })
        EXPECT_EQ (argb (plain, p.x, p.y), 0xFF0000FFu) << p.toString();

    panel.text = "Caption";
    panel.textColour = juce::Colours::red;
    const auto captioned = render (panel);

    // The blue image has no red in it, so a pixel above 128 must come from the caption. A low
    // count is enough, as glyph shapes vary with the installed fonts.
    int reddish = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 60; ++y)
            if (captioned.getPixelAt (x, y).getRed() > 128)
                ++reddish;

    EXPECT_GT (reddish, 10);
    EXPECT_EQ (argb (captioned, 2, 2), 0xFF0000FFu);
}

//==============================================================================
TEST (infoComponent, LabelsAndFill)
{
    infoComponent info;

    EXPECT_EQ (info.bytesRecorded, 0.0f);
    EXPECT_EQ (info.sampleRate, 0.0f);
    EXPECT_EQ (info.bitDepth, 0);
    EXPECT_EQ (info.channelCount, 0);
    EXPECT_EQ (info.folder, juce::File());

    // ASSERT guards the lookups by index below. Child order is also the order in which the labels
    // are stacked.
    ASSERT_EQ (info.getNumChildComponents(), 3);
    EXPECT_EQ (info.getChildComponent (0), &info.diskSpaceLabel);
    EXPECT_EQ (info.getChildComponent (1), &info.timeRemainingLabel);
    EXPECT_EQ (info.getChildComponent (2), &info.spaceOccupiedLabel);

    // Setting the size runs the layout at once. Label positions are relative to the component, so
    // the offset (10, 490) does not enter into them.
    info.setBounds (10, 490, 780, 50);

    EXPECT_EQ (info.diskSpaceLabel.getBounds(), juce::Rectangle<int> (2, 3, 200, 20));
    EXPECT_EQ (info.timeRemainingLabel.getBounds(), juce::Rectangle<int> (2, 30, 250, 20));
    // Right-aligned with a 2-px margin: 780 - 200 - 2 = 578.
    EXPECT_EQ (info.spaceOccupiedLabel.getBounds(), juce::Rectangle<int> (578, 3, 200, 20));
    EXPECT_EQ (info.spaceOccupiedLabel.getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (info.diskSpaceLabel.getJustificationType(), juce::Label().getJustificationType());

    info.backgroundColour = juce::Colour (0xFF90906A);
    juce::Image img (juce::Image::ARGB, 780, 50, true);
    {
        juce::Graphics g (img);
        // Calls paint() alone, which leaves the child labels out, so the corners show just the
        // component's own background.
        info.paint (g);
    }
    EXPECT_EQ (argb (img, 0, 0), 0xFF90906Au);
    EXPECT_EQ (argb (img, 779, 49), 0xFF90906Au);
}

TEST (CounterComponent, InitialTextColourAndWidth)
{
    CounterComponent counter;
    counter.setBounds (220, 120, 140, 30);
    counter.backgroundColour = juce::Colour (0xFF636262);

    EXPECT_EQ (counter.timeText, "00:00:00.000");
    EXPECT_EQ (counter.timeLabel.getText(), "00:00:00.000");
    EXPECT_EQ (counter.timeLabel.findColour (juce::Label::textColourId).getARGB(), yellow);
    EXPECT_EQ (counter.timeLabel.getFont().getHeight(), 24.0f);
    EXPECT_EQ (counter.timeLabel.getParentComponent(), &counter);
    EXPECT_TRUE (counter.timeLabel.isVisible());

    const juce::Font font (24.0f, juce::Font::plain);
    // The expected width is measured with the same 24-point-high font instead of being written as
    // a number, because it depends on the fonts of the machine.
    EXPECT_EQ (counter.timeLabel.getBounds(), juce::Rectangle<int> (0, 0, font.getStringWidth ("00:00:00.000"), 30));

    // Later texts do not resize the label.
    const auto before = counter.timeLabel.getBounds();
    // Both a text of another length and a wider parent, 300 instead of 140, must leave the label's
    // bounds alone.
    counter.timeText = "100:00:00.0";
    counter.timeLabel.setText (counter.timeText, juce::dontSendNotification);
    counter.setBounds (0, 0, 300, 30);
    EXPECT_EQ (counter.timeLabel.getBounds(), before);

    juce::Image img (juce::Image::ARGB, 300, 30, true);
    {
        juce::Graphics g (img);
        counter.paint (g);
    }
    // The far corner of the enlarged component: the background has to fill the new width, not just
    // the area behind the label.
    EXPECT_EQ (argb (img, 299, 29), 0xFF636262u);
}
