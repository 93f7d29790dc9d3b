#include "widgets/CounterComponent.h"
#include "widgets/CheckBox.h"
#include "widgets/PanelBackground.h"
#include "widgets/DiskInfoPanel.h"
#include "widgets/InputNameField.h"
#include "widgets/LevelMeter.h"
#include "logic/LevelFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // Paints the component (and its children) into a fresh image, transparent
    // or filled with a colour first.
    juce::Image render (juce::Component& c, juce::Colour under = juce::Colours::transparentBlack)
    {
        juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (img);
        g.fillAll (under);
        c.paintEntireComponent (g, true);
        return img;
    }

    juce::uint32 argb (const juce::Image& img, int x, int y)
    {
        return img.getPixelAt (x, y).getARGB();
    }

    int countDifferences (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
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
TEST (LevelMeter, DefaultsAndSegmentColours)
{
    LevelMeter m;

    ASSERT_EQ (m.segmentColours.size(), 24u);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ (m.segmentColours[i].getARGB(), i < 18 ? green : i < 22 ? yellow : red) << i;

    EXPECT_EQ (m.level, 0.0f);
    EXPECT_EQ (m.minDb, -42.0f);
    EXPECT_EQ (m.maxDb, 0.0f);
    EXPECT_EQ (m.backgroundColour.getARGB(), black);
}

TEST (LevelMeter, LitSegmentsFollowTheLevel)
{
    struct Case { float level; int fullSegments; };

    const Case cases[] = {
        { 0.0f,          0 },
        { 0.5f,         12 },
        { 0.52f,        12 },   // plus a partial 13th segment, checked below
        { 20.0f / 24.0f, 20 },
        { 1.0f,         24 },
    };

    for (const auto& c : cases)
    {
        LevelMeter m;
        m.setBounds (0, 0, 30, 130);
        m.level = c.level;
        const auto img = render (m);

        for (int k = 0; k < 24; ++k)
        {
            const int y = segmentMiddle (k);

            if (k < c.fullSegments)
            {
                EXPECT_EQ (argb (img, 15, y), m.segmentColours[(size_t) k].getARGB()) << "level " << c.level << " segment " << k;
                // 1-px black outline on every side of a lit segment
                EXPECT_EQ (argb (img, 15, y - 2), black) << "level " << c.level << " top outline " << k;
                EXPECT_EQ (argb (img, 15, y + 2), black) << "level " << c.level << " bottom outline " << k;
                EXPECT_EQ (argb (img, 0, y), black)      << "level " << c.level << " left outline " << k;
                EXPECT_EQ (argb (img, 29, y), black)     << "level " << c.level << " right outline " << k;
                EXPECT_EQ (argb (img, 1, y), m.segmentColours[(size_t) k].getARGB());
            }
            else if (k > c.fullSegments || c.level != 0.52f)
            {
                EXPECT_EQ (argb (img, 15, y), black) << "level " << c.level << " unlit segment " << k;
            }
        }

        // The top 10 rows are never lit.
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ (argb (img, 15, y), black) << "level " << c.level << " row " << y;
    }
}

TEST (LevelMeter, PartialSegmentIsDrawnAtTheFractionalOpacity)
{
    LevelMeter m;
    m.setBounds (0, 0, 30, 130);
    m.level = 0.52f;
    const auto img = render (m);

    // 13th segment: green at opacity 0.48 over black.
    const auto c = img.getPixelAt (15, segmentMiddle (12));
    EXPECT_EQ (c.getAlpha(), 255);
    EXPECT_EQ (c.getRed(), 0);
    EXPECT_EQ (c.getBlue(), 0);
    EXPECT_NEAR (c.getGreen(), 0x80 * 0.48, 2.0);

    // Its outline is drawn at full opacity.
    EXPECT_EQ (argb (img, 15, segmentMiddle (12) - 2), black);
    EXPECT_EQ (argb (img, 0, segmentMiddle (12)), black);
}

TEST (LevelMeter, AdaptsToOtherSizes)
{
    LevelMeter m;
    m.setBounds (0, 0, 10, 48);   // 2-px segments, no unlit strip
    m.level = 1.0f;
    const auto img = render (m);

    // With 2-px segments the outlines cover everything: all rows are black.
    EXPECT_EQ (argb (img, 5, 1), black);

    m.setBounds (0, 0, 10, 240);  // 10-px segments
    const auto tall = render (m);
    EXPECT_EQ (argb (tall, 5, 235), green);
    EXPECT_EQ (argb (tall, 5, 5), red);
    EXPECT_EQ (argb (tall, 5, 230), black);   // outline between segments 0 and 1

    // No strip above the segments: the clip mark covers the top segment.
    LevelMeter noStrip;
    noStrip.setBounds (0, 0, 10, 240);
    noStrip.update (0.0f, 1.0f, 0);
    const auto clipped = render (noStrip);
    EXPECT_EQ (argb (clipped, 5, 5), red);
    EXPECT_EQ (argb (clipped, 5, 15), black);
}

namespace
{
    // The meter as it looks by its definition: each segment filled, then
    // outlined 1 px wide in the background colour, in float rectangles; the
    // clip mark likewise in the strip above the segments (or over the top
    // segment where there is hardly any strip).
    juce::Image outlinedLook (const LevelMeter& m)
    {
        juce::Image img (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
        juce::Graphics g (img);
        const int n = (int) m.segmentColours.size();
        const float w = (float) m.getWidth();
        const int h = m.getHeight() / n;

        g.fillAll (m.backgroundColour);

        auto outlined = [&] (juce::Rectangle<float> r, juce::Colour c)
        {
            g.setColour (c);
            g.fillRect (r);
            g.setColour (m.backgroundColour);
            g.drawRect (r, 1.0f);
        };
        auto segment = [&] (int k) { return juce::Rectangle<float> (0.0f, (float) (m.getHeight() - (k + 1) * h), w, (float) h); };

        const float lit = (float) n * m.level;
        const int full = juce::jmin ((int) lit, n);

        for (int k = 0; k < full; ++k)
            outlined (segment (k), m.segmentColours[(size_t) k]);

        if (full < n)
            outlined (segment (full), m.segmentColours[(size_t) full].withAlpha (lit - (float) full));

        if (m.peakSegment() >= 0)
            outlined (segment (m.peakSegment()), m.segmentColours[(size_t) m.peakSegment()]);

        const int strip = m.getHeight() - n * h;

        if (m.clipShown())
            outlined (strip >= 3 ? juce::Rectangle<float> (0.0f, 0.0f, w, (float) strip) : segment (n - 1), m.clipColour);

        return img;
    }
}

// Levels that wander, overs and falling peaks, at the view's size and at
// others (segments of 2 px, a meter of odd size, no strip): every pixel
// as the outlined segments give it.
TEST (LevelMeter, PaintsEveryPixelAsItsOutlinedSegments)
{
    const juce::Rectangle<int> sizes[] = { { 30, 130 }, { 10, 48 }, { 17, 99 }, { 10, 240 }, { 31, 500 } };

    for (const auto& size : sizes)
    {
        LevelMeter m;
        m.setBounds (size);
        juce::Random random (7);

        for (juce::uint32 t = 0; t < 12000; t += 50)
        {
            const float envelope = (t / 1500) % 3 == 0 ? 0.0f : random.nextFloat() * ((t / 700) % 2 == 0 ? 1.0f : 0.3f);
            m.update (envelope, t % 2900 < 50 ? 1.0f : envelope, t);

            ASSERT_EQ (countDifferences (render (m), outlinedLook (m)), 0)
                << size.getWidth() << " x " << size.getHeight() << " at " << t << " ms: level " << m.level
                << ", peak segment " << m.peakSegment() << ", clip " << m.clipShown();
        }
    }
}

namespace
{
    // A 30 x 130 meter (the size the view gives it): 24 five-pixel segments
    // under a 10-pixel strip for the clip mark.
    struct Meter
    {
        Meter() { m.setBounds (0, 0, 30, 130); }

        // One pass of the view's meter job: the envelope and the largest
        // sample of the channel, at time t.
        bool at (juce::uint32 t, float envelope, float largest = 0.0f)  { return m.update (envelope, largest, t); }

        // Quiet updates every 50 ms from `from` up to and including `to`.
        void quietUntil (juce::uint32 from, juce::uint32 to, float envelope)
        {
            for (juce::uint32 t = from; t <= to; t += 50)
                at (t, envelope, envelope);
        }

        juce::Image image()  { return render (m); }

        LevelMeter m;
    };

    // The clip mark: red inside the strip, outlined in black.
    bool clipMarkShows (const juce::Image& img)
    {
        return argb (img, 15, 5) == red && argb (img, 2, 2) == red && argb (img, 27, 8) == red
            && argb (img, 15, 0) == black && argb (img, 15, 9) == black && argb (img, 0, 5) == black;
    }

    bool stripIsDark (const juce::Image& img)
    {
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 30; ++x)
                if (argb (img, x, y) != black)
                    return false;
        return true;
    }

    // The envelope that puts the bar at `segments` segments (of 24) on the -42..0 dB scale.
    float envelopeFor (float segments)
    {
        return std::pow (10.0f, (segments / 24.0f * 42.0f - 42.0f) / 20.0f);
    }

    // The highest segment drawn in a colour other than black, or -1.
    int topLitSegment (const juce::Image& img)
    {
        for (int k = 23; k >= 0; --k)
            if (argb (img, 15, segmentMiddle (k)) != black)
                return k;
        return -1;
    }

    juce::MouseEvent clickOn (LevelMeter& m)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> pos (15.0f, 60.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &m, &m, now, pos, now, 1, false);
    }
}

TEST (LevelMeter, OneFullScaleSampleAmongQuietOnesLightsTheClipMark)
{
    // A block of 512 quiet samples (-40 dBFS) with one sample at full scale,
    // through the same envelope follower the view uses.
    std::vector<float> block (512);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 2 == 0 ? 0.01f : -0.01f);
    block[300] = 1.0f;

    LevelFollower follower (48000.0f);
    float largest = 0.0f;
    for (float x : block)
    {
        follower.process (x);
        largest = std::max (largest, follower.lastMagnitude);
    }

    Meter meter;
    EXPECT_TRUE (stripIsDark (meter.image()));
    EXPECT_TRUE (meter.at (1000, follower.envelope, largest));

    const auto img = meter.image();
    EXPECT_TRUE (clipMarkShows (img)) << "the over does not show";
    EXPECT_TRUE (meter.m.clipShown());
    // The bar itself, following the envelope, stays far below the red segments.
    EXPECT_LT (topLitSegment (img), 12);
}

TEST (LevelMeter, ClipMarkLightsAtMinusOneTenthOfADecibel)
{
    struct Case { float sample; bool over; };

    const Case cases[] = {
        { 1.0f,          true },
        { -1.0f,         true },    // negative overs count the same
        { 1.7f,          true },    // a float source past full scale
        { 0.98855309f,   true },    // -0.1 dBFS
        { -0.9886f,      true },
        { 0.9885f,       false },   // just under -0.1 dBFS
        { 0.5f,          false },
        { 0.0f,          false },
    };

    for (const auto& c : cases)
    {
        Meter meter;
        meter.at (0, 0.05f, c.sample);
        EXPECT_EQ (clipMarkShows (meter.image()), c.over) << "sample " << c.sample;
        EXPECT_EQ (stripIsDark (meter.image()), ! c.over) << "sample " << c.sample;
    }
}

TEST (LevelMeter, ClipMarkHoldsThreeSecondsAfterTheLastOverAndGoesOnAClick)
{
    // Held 3 s after one over, then gone.
    {
        Meter meter;
        meter.at (10000, 0.05f, 1.0f);
        meter.quietUntil (10050, 12950, 0.05f);
        EXPECT_TRUE (clipMarkShows (meter.image())) << "gone before the hold time";
        meter.at (13000, 0.05f, 0.05f);
        EXPECT_TRUE (stripIsDark (meter.image())) << "still there after the hold time";
    }

    // A second over restarts the hold.
    {
        Meter meter;
        meter.at (10000, 0.05f, 1.0f);
        meter.quietUntil (10050, 11950, 0.05f);
        meter.at (12000, 0.05f, -1.0f);
        meter.quietUntil (12050, 14950, 0.05f);
        EXPECT_TRUE (clipMarkShows (meter.image())) << "the second over did not restart the hold";
        meter.at (15000, 0.05f, 0.05f);
        EXPECT_TRUE (stripIsDark (meter.image()));
    }

    // The millisecond counter wraps around during the hold.
    {
        Meter meter;
        const juce::uint32 t0 = 0xFFFFFFFFu - 1000u;
        meter.at (t0, 0.05f, 1.0f);
        meter.at (t0 + 2999u, 0.05f, 0.0f);
        EXPECT_TRUE (clipMarkShows (meter.image()));
        meter.at (t0 + 3000u, 0.05f, 0.0f);
        EXPECT_TRUE (stripIsDark (meter.image()));
    }

    // A click clears it at once; the next over lights it again.
    {
        Meter meter;
        meter.at (0, 0.05f, 1.0f);
        meter.at (50, 0.05f, 0.05f);
        juce::Component& c = meter.m;
        c.mouseDown (clickOn (meter.m));
        EXPECT_TRUE (stripIsDark (meter.image())) << "a click did not clear the mark";
        EXPECT_FALSE (meter.at (100, 0.05f, 0.05f)) << "nothing changed, yet the meter repaints";
        EXPECT_TRUE (stripIsDark (meter.image()));
        meter.at (150, 0.05f, 1.0f);
        EXPECT_TRUE (clipMarkShows (meter.image()));
    }
}

TEST (LevelMeter, PeakSegmentStaysTwoSecondsThenFallsToTheBar)
{
    Meter meter;

    // A loud moment lights 21 segments (the top one yellow), then the level drops to 12.5.
    meter.at (0, envelopeFor (20.5f));
    EXPECT_EQ (topLitSegment (meter.image()), 20);

    const float quiet = envelopeFor (12.5f);
    meter.quietUntil (50, 1950, quiet);

    auto img = meter.image();
    EXPECT_EQ (argb (img, 15, segmentMiddle (20)), yellow) << "the peak segment does not stay";
    EXPECT_EQ (argb (img, 15, segmentMiddle (20) - 2), black) << "the peak segment has no outline";
    for (int k = 13; k < 20; ++k)
        EXPECT_EQ (argb (img, 15, segmentMiddle (k)), black) << "segment " << k << " between the bar and the peak is lit";
    for (int k = 21; k < 24; ++k)
        EXPECT_EQ (argb (img, 15, segmentMiddle (k)), black) << "segment " << k << " above the peak is lit";
    EXPECT_EQ (argb (img, 15, segmentMiddle (11)), green) << "the bar";
    EXPECT_EQ (meter.m.peakSegment(), 20);
    EXPECT_TRUE (stripIsDark (img)) << "a loud level is not an over";

    // After the hold it falls segment by segment, always above the bar, until it meets it.
    int last = 20;
    bool fell = false;
    for (juce::uint32 t = 2000; t <= 4000; t += 50)
    {
        meter.at (t, quiet);
        const int top = topLitSegment (meter.image());
        EXPECT_LE (top, last) << "the peak rose at " << t << " ms";
        EXPECT_GE (top, 12) << "the peak fell below the bar at " << t << " ms";
        fell = fell || (top > 12 && top < 20);
        last = top;
    }
    EXPECT_TRUE (fell) << "the peak never showed on its way down";
    EXPECT_EQ (last, 12) << "the peak did not fall to the bar";
    EXPECT_EQ (meter.m.peakSegment(), -1);

    // A new high takes over at once and holds again.
    meter.at (4050, envelopeFor (16.5f));
    meter.quietUntil (4100, 6000, quiet);
    EXPECT_EQ (topLitSegment (meter.image()), 16);
}

// With no new figures (the recorder publishes only what changed), time
// alone lowers the held peak to the bar and clears the clip mark; then the
// meter is settled and needs no more time.
TEST (LevelMeter, TimeAloneLowersThePeakAndClearsTheClip)
{
    Meter meter;
    const float quiet = envelopeFor (12.5f);
    meter.at (0, envelopeFor (20.5f), 1.0f);
    meter.at (50, quiet);
    EXPECT_FALSE (meter.m.isSettled());

    for (juce::uint32 t = 100; t <= 2900; t += 50)
        meter.m.advanceTo (t);

    EXPECT_TRUE (clipMarkShows (meter.image())) << "the clip mark went before its time";
    EXPECT_FALSE (meter.m.isSettled());

    for (juce::uint32 t = 2950; t <= 5000; t += 50)
        meter.m.advanceTo (t);

    const auto img = meter.image();
    EXPECT_TRUE (stripIsDark (img)) << "the clip mark stays with no new figures";
    EXPECT_EQ (topLitSegment (img), 12) << "the peak did not fall to the bar";
    EXPECT_TRUE (meter.m.isSettled());
}

TEST (LevelMeter, RepaintsOnlyWhenWhatItDrawsChanges)
{
    Meter meter;

    // Silence: nothing to draw, nothing to repaint, however often it is told.
    for (juce::uint32 t = 0; t < 1000; t += 50)
        EXPECT_FALSE (meter.at (t, 0.0f)) << t;

    // A steady level draws once, and so does a steady tone whose envelope
    // ripples by a few hundredths of a decibel between two looks.
    EXPECT_TRUE (meter.at (1000, 0.25f));
    for (juce::uint32 t = 1050; t < 3000; t += 50)
        EXPECT_FALSE (meter.at (t, (t / 50) % 2 == 0 ? 0.25f : 0.2515f)) << t;

    // A move of a segment draws again.
    EXPECT_TRUE (meter.at (3000, envelopeFor (19.5f)));
    EXPECT_TRUE (meter.at (3050, envelopeFor (18.5f)));

    // Whenever the meter says nothing changed, it draws the very same pixels
    // as at its last repaint: levels that wander, overs, peaks that fall.
    juce::Random random (15);
    auto lastDrawn = meter.image();
    int repaints = 0, smallerRepaints = 0;
    for (juce::uint32 t = 3100; t < 20000; t += 50)
    {
        const float wobble = 0.25f * (1.0f + 0.06f * (random.nextFloat() - 0.5f));
        const float envelope = (t / 1000) % 4 == 0 ? wobble * 2.0f : wobble;
        const float largest = t % 3700 < 50 ? 1.0f : envelope;

        if (meter.at (t, envelope, largest))
        {
            // Only what changed is painted again, and all of it.
            const auto drawn = meter.image();
            const auto& area = meter.m.lastRepaintedArea();

            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                {
                    const bool changed = drawn.getPixelAt (x, y) != lastDrawn.getPixelAt (x, y);
                    ASSERT_TRUE (! changed || area.containsPoint ({ x, y }))
                        << "pixel " << x << "," << y << " changed outside the repainted area at " << t << " ms";
                }

            smallerRepaints += area.getBounds().getHeight() < meter.m.getHeight() ? 1 : 0;
            lastDrawn = drawn;
            ++repaints;
        }
        else
        {
            ASSERT_EQ (countDifferences (meter.image(), lastDrawn), 0) << "the look changed without a repaint at " << t << " ms";
        }
    }
    EXPECT_GT (repaints, 0);
    EXPECT_GT (smallerRepaints, repaints / 2) << "most changes repaint the whole meter";
}

//==============================================================================
TEST (CheckBox, ColoursFollowStateAndEnablement)
{
    struct Case { bool ticked; bool enabled; juce::uint32 fill; };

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
        for (int y = 8; y < 22; ++y)
            for (int x = 15; x < 25; ++x)
                anyDark = anyDark || img.getPixelAt (x, y).getPerceivedBrightness() < 0.2f;
        EXPECT_TRUE (anyDark) << "ticked " << c.ticked << " enabled " << c.enabled;
    }
}

TEST (CheckBox, LookIgnoresHoverAndPressAndEmptyLabelDrawsOnlyTheBox)
{
    CheckBox box ("checkALL");
    box.setBounds (0, 0, 30, 20);
    box.setToggleState (true, juce::dontSendNotification);

    const auto normal = render (box);

    for (int x = 4; x < 26; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ (argb (normal, x, y), red) << x << "," << y;   // the button text "checkALL" is never drawn

    for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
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
    box.setBounds (0, 0, 8, 20);
    box.setToggleState (true, juce::dontSendNotification);
    const auto img = render (box);

    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ (img.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

//==============================================================================
TEST (PanelBackground, DefaultPaintsNothing)
{
    PanelBackground panel;
    panel.setBounds (0, 0, 50, 40);

    EXPECT_FALSE (panel.image.isValid());
    EXPECT_EQ (panel.borderColour.getARGB(), 0x00000000u);
    EXPECT_EQ (panel.borderThickness, 1.0f);
    EXPECT_FALSE (panel.drawBorder);
    EXPECT_EQ (panel.backgroundColour.getARGB(), 0x00FFFFFFu);
    EXPECT_TRUE (panel.text.isEmpty());
    EXPECT_EQ (panel.textColour.getARGB(), 0x00000000u);
    EXPECT_EQ (panel.getNumChildComponents(), 0);

    const auto img = render (panel, juce::Colour (0xFF123456));
    for (int x = 0; x < 50; x += 7)
        for (int y = 0; y < 40; y += 3)
            ASSERT_EQ (argb (img, x, y), 0xFF123456u) << x << "," << y;
}

TEST (PanelBackground, BorderAndFill)
{
    PanelBackground panel;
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

TEST (PanelBackground, ThickBorderLeavesNoFill)
{
    PanelBackground panel;
    panel.setBounds (0, 0, 20, 100);
    panel.drawBorder = true;
    panel.borderThickness = 12.0f;
    panel.borderColour = juce::Colours::white;
    panel.backgroundColour = juce::Colours::red;

    const auto img = render (panel);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 100; ++y)
            ASSERT_EQ (argb (img, x, y), white) << x << "," << y;
}

TEST (PanelBackground, ImageReplacesBorderAndFillButNotCaption)
{
    juce::Image blue (juce::Image::ARGB, 4, 4, true);
    blue.clear (blue.getBounds(), juce::Colours::blue);

    PanelBackground panel;
    panel.setBounds (0, 0, 200, 60);
    panel.image = blue;
    panel.drawBorder = true;
    panel.borderThickness = 3.0f;
    panel.borderColour = juce::Colours::white;
    panel.backgroundColour = juce::Colours::green;

    // Away from the edges, where resampling blends with what lies outside the image.
    const auto plain = render (panel);
    for (auto p : { juce::Point<int> (2, 2), juce::Point<int> (2, 30), juce::Point<int> (196, 56), juce::Point<int> (100, 5) })
        EXPECT_EQ (argb (plain, p.x, p.y), 0xFF0000FFu) << p.toString();

    panel.text = "Caption";
    panel.textColour = juce::Colours::red;
    const auto captioned = render (panel);

    int reddish = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 60; ++y)
            if (captioned.getPixelAt (x, y).getRed() > 128)
                ++reddish;

    EXPECT_GT (reddish, 10);
    EXPECT_EQ (argb (captioned, 2, 2), 0xFF0000FFu);
}

//==============================================================================
TEST (DiskInfoPanel, LabelsAndFill)
{
    DiskInfoPanel info;

    EXPECT_EQ (info.bytesRecorded, 0.0f);
    EXPECT_EQ (info.sampleRate, 0.0f);
    EXPECT_EQ (info.bitDepth, 0);
    EXPECT_EQ (info.channelCount, 0);
    EXPECT_EQ (info.folder, juce::File());

    ASSERT_EQ (info.getNumChildComponents(), 5);
    EXPECT_EQ (info.getChildComponent (0), &info.diskSpaceLabel);
    EXPECT_EQ (info.getChildComponent (1), &info.timeRemainingLabel);
    EXPECT_EQ (info.getChildComponent (2), &info.spaceOccupiedLabel);
    EXPECT_EQ (info.getChildComponent (3), &info.bufferLabel);
    EXPECT_EQ (info.getChildComponent (4), &info.gapsLabel);

    info.setBounds (10, 490, 780, 50);

    EXPECT_EQ (info.diskSpaceLabel.getBounds(), juce::Rectangle<int> (2, 3, 200, 20));
    EXPECT_EQ (info.timeRemainingLabel.getBounds(), juce::Rectangle<int> (2, 30, 250, 20));
    EXPECT_EQ (info.spaceOccupiedLabel.getBounds(), juce::Rectangle<int> (578, 3, 200, 20));
    EXPECT_EQ (info.bufferLabel.getBounds(), juce::Rectangle<int> (418, 30, 360, 20));
    EXPECT_EQ (info.gapsLabel.getBounds(), juce::Rectangle<int> (202, 3, 376, 20));
    EXPECT_EQ (info.spaceOccupiedLabel.getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (info.diskSpaceLabel.getJustificationType(), juce::Label().getJustificationType());

    info.backgroundColour = juce::Colour (0xFF90906A);
    juce::Image img (juce::Image::ARGB, 780, 50, true);
    {
        juce::Graphics g (img);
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
    EXPECT_EQ (counter.timeLabel.getBounds(), juce::Rectangle<int> (0, 0, font.getStringWidth ("00:00:00.000"), 30));

    // Later texts do not resize the label.
    const auto before = counter.timeLabel.getBounds();
    counter.timeText = "100:00:00.0";
    counter.timeLabel.setText (counter.timeText, juce::dontSendNotification);
    counter.setBounds (0, 0, 300, 30);
    EXPECT_EQ (counter.timeLabel.getBounds(), before);

    juce::Image img (juce::Image::ARGB, 300, 30, true);
    {
        juce::Graphics g (img);
        counter.paint (g);
    }
    EXPECT_EQ (argb (img, 299, 29), 0xFF636262u);
}

//==============================================================================
namespace
{
    // Pixels of an image that are (nearly) the given colour.
    int pixelsNear (const juce::Image& img, juce::Colour c, int tolerance)
    {
        int n = 0;

        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const auto p = img.getPixelAt (x, y);
                n += std::abs (p.getRed() - c.getRed()) <= tolerance && std::abs (p.getGreen() - c.getGreen()) <= tolerance
                         && std::abs (p.getBlue() - c.getBlue()) <= tolerance ? 1 : 0;
            }

        return n;
    }

    int brighterThan (const juce::Image& img, float brightness)
    {
        int n = 0;

        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                n += img.getPixelAt (x, y).getBrightness() > brightness ? 1 : 0;

        return n;
    }
}

// An unnamed input shows its placeholder, dimmer than any name; a name shows
// in white, on the same field, also one too long for one line.
TEST (InputNameField, AnUnnamedFieldShowsADimPlaceholderAndANameShowsBright)
{
    const juce::Colour field (InputNameField::fieldColour), placeholder (InputNameField::placeholderColour);
    const float placeholderBrightness = placeholder.getBrightness();

    struct Case { const char* name; bool bright; };
    const Case cases[] = { { "", false }, { "Kick", true }, { "Vox 1 lead", true } };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        InputNameField f ("name0");
        f.setBounds (0, 0, 40, 30);
        f.setText (c.name, juce::dontSendNotification);
        const auto img = render (f, juce::Colour (0xff182947));

        EXPECT_GT (pixelsNear (img, field, 2), 40 * 30 / 2) << "the field's face";
        EXPECT_EQ (img.getPixelAt (0, 0), juce::Colour (0xff182947)) << "a rounded field, inside its bounds";

        if (c.bright)
        {
            EXPECT_GT (brighterThan (img, 0.95f), 15) << "the name in white";
        }
        else
        {
            EXPECT_EQ (brighterThan (img, placeholderBrightness + 0.05f), 0) << "nothing brighter than the placeholder";
            EXPECT_GT (brighterThan (img, field.getBrightness() + 0.2f), 15) << "the placeholder shows";
        }
    }
}

// One release of the mouse opens the editor, as large as the field; a
// double click is not needed, and a field that may not be edited stays shut.
TEST (InputNameField, OneReleaseOpensAnEditorAsLargeAsTheFieldWhileEditable)
{
    for (const bool editable : { true, false })
    {
        SCOPED_TRACE (editable ? "editable" : "during a take");
        juce::Component strip;   // a window of its own: a tap lands where the window system has the field
        strip.setBounds (0, 0, 40, 100);
        strip.addToDesktop (0);
        InputNameField f ("name0");
        f.setBounds (0, 34, 40, 30);
        strip.addAndMakeVisible (f);
        f.setEditableByTap (editable);
        EXPECT_EQ (f.isEditableOnSingleClick(), editable);
        EXPECT_FALSE (f.isEditableOnDoubleClick());

        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 15.0f },
                                   juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                   juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &f, &f, now, { 20.0f, 15.0f }, now, 1, false);
        static_cast<juce::Component&> (f).mouseUp (up);

        auto* editor = f.getCurrentTextEditor();
        ASSERT_EQ (editor != nullptr, editable);

        if (editor != nullptr)
        {
            EXPECT_EQ (editor->getBounds(), f.getLocalBounds());
            EXPECT_GE (editor->getHeight(), 30);
            EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), juce::Colours::white);
            f.hideEditor (true);
        }
    }
}

