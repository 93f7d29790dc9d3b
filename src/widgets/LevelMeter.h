#pragma once

#include "logic/MeterHold.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A vertical bar of coloured segments that lights from the bottom up, with a
// peak segment and a clip mark.
//
// The owner calls update() with the newest figures of its channel, on the
// message thread; the meter repaints itself only when what it draws changes
// (the lit segments, the peak segment or the clip mark), and only there. It
// is opaque: nothing behind it is painted again with it.
//
// - Peak hold: the highest level of the last two seconds stays lit as one
//   segment above the moving bar; then it falls towards the bar.
// - Clip hold: any sample at or above -0.1 dBFS lights the clip mark in the
//   strip above the segments (10 px at the default 30 x 130 size). It goes
//   three seconds after the last such sample, or at once on a click.
//
// Times are passed in (milliseconds of any steady clock, e.g.
// juce::Time::getMillisecondCounter()), so the meter never reads a clock.
class LevelMeter : public juce::Component
{
public:
    LevelMeter();
    ~LevelMeter() override;

    static constexpr juce::uint32 peakHoldMillis = meterhold::peakMillis;
    static constexpr juce::uint32 clipHoldMillis = meterhold::clipMillis;
    // How fast the peak segment falls after its hold, in bar heights per second.
    static constexpr float peakFallPerSecond = meterhold::peakFallPerSecond;
    // The smallest change of the partly lit segment's opacity that moves the bar.
    static constexpr float opacityStep = 0.125f;
    // -0.1 dBFS as a linear magnitude: samples at or above it are overs.
    static constexpr float clipThreshold = 0.98855309f;

    // Takes the channel's envelope (linear, 1 = full scale), the largest
    // absolute sample since the last call, and the time now. Returns true
    // when the meter's look changed (it has then asked for a repaint).
    bool update (float envelope, float largestSample, juce::uint32 nowMillis);

    // Lets time pass with no new figures: the held peak falls and the clip
    // mark goes when their time comes. Returns true when the look changed.
    bool advanceTo (juce::uint32 nowMillis);

    // Nothing held: with no new figures the meter would look the same forever.
    bool isSettled() const noexcept       { return ! clipLit && peakSegment() < 0; }

    // Clears the clip mark (a click on the meter does the same).
    void clearClip();

    bool clipShown() const noexcept       { return clipLit; }

    // What the last change asked to repaint, in the meter's own coordinates.
    const juce::RectangleList<int>& lastRepaintedArea() const noexcept   { return repaintedArea; }
    // The segment lit as the recent peak (0 = bottom), or -1 when none shows.
    int peakSegment() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;

    // One colour per segment, bottom segment first.
    std::vector<juce::Colour> segmentColours;
    float level = 0.0f;          // proportion of the bar that is lit (as drawn)
    float peakLevel = 0.0f;      // proportion of the bar that the peak reaches
    float minDb = -42.0f;        // the dB value that maps to level 0
    float maxDb = 0.0f;          // the dB value that maps to level 1
    juce::Colour backgroundColour { juce::Colours::black };
    juce::Colour clipColour { juce::Colours::red };

private:
    // What the meter draws, to tell whether a repaint is needed.
    struct Look
    {
        int fullSegments = 0;
        int partialAlpha = 0;    // 0..255, the opacity of the partly lit segment
        int peak = -1;
        bool clip = false;

        bool operator== (const Look& o) const noexcept
        {
            return fullSegments == o.fullSegments && partialAlpha == o.partialAlpha && peak == o.peak && clip == o.clip;
        }
    };

    Look currentLook() const noexcept;
    int segmentOf (float proportion) const noexcept;
    juce::Rectangle<int> segmentArea (int k) const noexcept;
    juce::Rectangle<int> clipArea() const noexcept;
    void repaintChange (const Look& before, const Look& after);

    bool clipLit = false;
    juce::uint32 lastOverMillis = 0;
    juce::uint32 peakMillis = 0;       // when the held peak was reached
    juce::uint32 lastUpdateMillis = 0;
    float lastEnvelope = 0.0f;
    bool updatedBefore = false;
    Look drawnLook;
    juce::RectangleList<int> repaintedArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
