#include "LevelMeter.h"

#include "StatusText.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    segmentColours.insert (segmentColours.end(), 18, juce::Colours::green);
    segmentColours.insert (segmentColours.end(), 4, juce::Colours::yellow);
    segmentColours.insert (segmentColours.end(), 2, juce::Colours::red);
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

    drawnLook = look;
    repaint();
    return true;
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
    drawnLook = currentLook();
    repaint();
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

void LevelMeter::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const int n = (int) segmentColours.size();

    if (n == 0)
        return;

    const float w = (float) width;
    const int segmentHeight = height / n;
    const float h = (float) segmentHeight;
    const float lit = (float) n * level;
    const int full = juce::jmin ((int) lit, n);

    g.setColour (backgroundColour);
    g.fillRect (0, 0, width, height);
    g.setOpacity (1.0f);

    // The segment k (0 = bottom), outlined in the background colour.
    auto drawSegment = [&] (int k, float opacity)
    {
        const juce::Rectangle<float> segment (0.0f, (float) height - (float) (k + 1) * h, w, h);
        g.setColour (segmentColours[(size_t) k]);
        g.setOpacity (opacity);
        g.fillRect (segment);
        g.setColour (backgroundColour);
        g.drawRect (segment, 1.0f);
    };

    for (int k = 0; k < full; ++k)
        drawSegment (k, 1.0f);

    // The partly lit segment above the full ones, at the fractional opacity.
    if (full < n)
        drawSegment (full, lit - (float) full);

    const int peak = peakSegment();

    if (peak >= 0)
        drawSegment (peak, 1.0f);

    if (clipLit)
    {
        // In the strip above the segments; where there is hardly any, over the top segment.
        const int strip = height - n * segmentHeight;
        const auto mark = strip >= 3 ? juce::Rectangle<float> (0.0f, 0.0f, w, (float) strip)
                                     : juce::Rectangle<float> (0.0f, (float) height - (float) n * h, w, h);
        g.setColour (clipColour);
        g.fillRect (mark);
        g.setColour (backgroundColour);
        g.drawRect (mark, 1.0f);
    }
}
