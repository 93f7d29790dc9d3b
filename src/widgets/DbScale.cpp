/*
 * Paints a tick and a rounded figure for each mark, with yOf() turning a level into a height that
 * matches the meters' whole-pixel segments.
 */
#include "widgets/DbScale.h"

DbScale::DbScale()
{
    // An opaque component must cover its whole area, which paint() does by filling it first.
    setOpaque (true);
}

DbScale::~DbScale() = default;

float DbScale::yOf (float db) const noexcept
{
    // The meters' segments fill whole pixels from the bottom; what is left
    // at the top is their clip strip.
    const int segments = juce::jmax (1, segmentCount);
    // With the defaults, 130 / 24 gives 5 pixels a segment and a span of 120, so 0 dB lies 10
    // pixels below meterTop.
    const int span = (meterHeight / segments) * segments;
    const float proportion = juce::jlimit (0.0f, 1.0f, (db - minDb) / (maxDb - minDb));
    return (float) (meterTop + meterHeight) - proportion * (float) span;
}

void DbScale::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (textColour);
    g.setFont (juce::Font (10.0f));

    const int w = getWidth();

    for (auto db : marks)
    {
        const auto y = juce::roundToInt (yOf (db));
        // The lowest level maps to one pixel past the meter, so its tick is pulled up onto the
        // last row.
        g.fillRect (w - 5, juce::jmin (y, meterTop + meterHeight - 1), 5, 1);

        const auto text = db == 0.0f ? juce::String ("0") : juce::String (juce::roundToInt (db));
        const int top = juce::jlimit (0, getHeight() - 10, y - 5);
        g.drawText (text, 0, top, w - 6, 10, juce::Justification::centredRight, false);
    }
}
