#include "widgets/LevelMeter.h"

#include "logic/StatusText.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    segmentColours.insert (segmentColours.end(), 18, juce::Colours::green);
    segmentColours.insert (segmentColours.end(), 4, juce::Colours::yellow);
    segmentColours.insert (segmentColours.end(), 2, juce::Colours::red);
    setOpaque (true);
    // It draws only inside its bounds: JUCE need not clip it to them first.
    setPaintingIsUnclipped (true);
}

LevelMeter::~LevelMeter() = default;

bool LevelMeter::update (float envelope, float largestSample, juce::uint32 nowMillis)
{
    const juce::uint32 sinceLastUpdate = updatedBefore ? nowMillis - lastUpdateMillis : 0;
    lastUpdateMillis = nowMillis;
    lastEnvelope = envelope;
    updatedBefore = true;

    const float newLevel = status::meterLevel (envelope, minDb, maxDb);

    // The bar moves when a segment lights or goes dark, or when the partly lit
    // segment would change by at least a step of its opacity; the ripple of a
    // steady tone is not worth a repaint.
    const float segments = (float) segmentColours.size();

    if ((int) (newLevel * segments) != (int) (level * segments)
        || std::abs (newLevel - level) * segments >= opacityStep)
        level = newLevel;

    // Peak hold: a new high holds for peakHoldMillis, then falls to the bar.
    if (newLevel >= peakLevel)
    {
        peakLevel = newLevel;
        peakMillis = nowMillis;
    }
    else if (nowMillis - peakMillis >= peakHoldMillis)
    {
        peakLevel = juce::jmax (newLevel, peakLevel - peakFallPerSecond * (float) sinceLastUpdate * 0.001f);
    }

    // Clip hold: lit by any over, cleared clipHoldMillis after the last one.
    if (std::abs (largestSample) >= clipThreshold)
    {
        clipLit = true;
        lastOverMillis = nowMillis;
    }
    else if (clipLit && nowMillis - lastOverMillis >= clipHoldMillis)
    {
        clipLit = false;
    }

    const auto look = currentLook();

    if (look == drawnLook)
        return false;

    repaintChange (drawnLook, look);
    drawnLook = look;
    return true;
}

juce::Rectangle<int> LevelMeter::segmentArea (int k) const noexcept
{
    const int segmentHeight = getHeight() / juce::jmax (1, (int) segmentColours.size());
    return { 0, getHeight() - (k + 1) * segmentHeight, getWidth(), segmentHeight };
}

// The strip above the segments; where there is hardly any, the top segment.
juce::Rectangle<int> LevelMeter::clipArea() const noexcept
{
    const int n = (int) segmentColours.size();
    const int strip = getHeight() - n * (getHeight() / juce::jmax (1, n));
    return strip >= 3 ? juce::Rectangle<int> (0, 0, getWidth(), strip) : segmentArea (n - 1);
}

// Only the segments whose look changed: those between the old and the new
// top of the bar, the old and the new peak segment, the clip mark; asked for
// as the one rectangle around them, which the window system takes in one go.
void LevelMeter::repaintChange (const Look& before, const Look& after)
{
    const int n = (int) segmentColours.size();
    juce::Rectangle<int> changed;
    auto add = [&changed] (juce::Rectangle<int> r)   { changed = changed.isEmpty() ? r : changed.getUnion (r); };

    if (! isOpaque() || n == 0)
    {
        add (getLocalBounds());
    }
    else
    {
        if (before.fullSegments != after.fullSegments || before.partialAlpha != after.partialAlpha)
        {
            const int low = juce::jmin (before.fullSegments, after.fullSegments);
            const int high = juce::jmin (n - 1, juce::jmax (before.fullSegments, after.fullSegments));
            add (segmentArea (low).getUnion (segmentArea (high)));
        }

        if (before.peak != after.peak)
            for (int k : { before.peak, after.peak })
                if (k >= 0)
                    add (segmentArea (k));

        if (before.clip != after.clip)
            add (clipArea());
    }

    repaintedArea.clear();
    repaintedArea.add (changed);

    if (! changed.isEmpty())
        repaint (changed);
}

bool LevelMeter::advanceTo (juce::uint32 nowMillis)
{
    return update (lastEnvelope, 0.0f, nowMillis);
}

void LevelMeter::clearClip()
{
    if (! clipLit)
        return;

    clipLit = false;
    const auto look = currentLook();
    repaintChange (drawnLook, look);
    drawnLook = look;
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    clearClip();
}

int LevelMeter::segmentOf (float proportion) const noexcept
{
    const int n = (int) segmentColours.size();
    const int top = (int) std::ceil ((float) n * juce::jlimit (0.0f, 1.0f, proportion)) - 1;
    return juce::jlimit (-1, n - 1, top);
}

int LevelMeter::peakSegment() const noexcept
{
    const int peak = segmentOf (peakLevel);
    return peak > segmentOf (level) ? peak : -1;
}

LevelMeter::Look LevelMeter::currentLook() const noexcept
{
    const int n = (int) segmentColours.size();
    const float lit = (float) n * level;

    Look look;
    look.fullSegments = juce::jlimit (0, n, (int) lit);
    look.partialAlpha = look.fullSegments < n ? juce::roundToInt ((lit - (float) look.fullSegments) * 255.0f) : 0;
    look.peak = peakSegment();
    look.clip = clipLit;
    return look;
}

// Each segment is its rectangle less a 1-px outline in the background
// colour: drawn as the inner rectangle alone, on whole pixels, over the
// background.
void LevelMeter::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillRect (getLocalBounds());

    const int n = (int) segmentColours.size();

    if (n == 0)
        return;

    const float lit = (float) n * level;
    const int full = juce::jmin ((int) lit, n);

    auto fillSegment = [&] (int k, float opacity)
    {
        g.setColour (segmentColours[(size_t) k].withAlpha (opacity));
        g.fillRect (segmentArea (k).reduced (1));
    };

    for (int k = 0; k < full; ++k)
        fillSegment (k, 1.0f);

    // The partly lit segment above the full ones, at the fractional opacity.
    if (full < n)
        fillSegment (full, lit - (float) full);

    if (const int peak = peakSegment(); peak >= 0)
        fillSegment (peak, 1.0f);

    if (clipLit)
    {
        g.setColour (clipColour);
        g.fillRect (clipArea().reduced (1));
    }
}
