/*
 * Draws the bar from `level` as it stands at each paint: background first, then the full segments
 * upwards, then one faded segment on top.
 */
#include "vuMeter2.h"

vuMeter2::vuMeter2()
{
    segmentColours.insert (segmentColours.end(), 18, juce::Colours::green);
    segmentColours.insert (segmentColours.end(), 4, juce::Colours::yellow);
    segmentColours.insert (segmentColours.end(), 2, juce::Colours::red);
}

vuMeter2::~vuMeter2() = default;

void vuMeter2::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const int n = (int) segmentColours.size();

    // Also keeps height / n below from dividing by zero.
    if (n == 0)
        return;

    const float w = (float) width;
    // Whole pixels per segment: a height of 130 with 24 segments gives 5 each, and the 10 left
    // over stay background at the top.
    const float h = (float) (height / n);
    const float lit = (float) n * level;
    // With 24 segments, level 0.53 gives 12.72: 12 full and the next at opacity 0.72. At level 1
    // all are full and none is faded.
    const int full = juce::jmin ((int) lit, n);

    g.setColour (backgroundColour);
    g.fillRect (0, 0, width, height);
    g.setOpacity (1.0f);

    float y = (float) height;

    for (int i = 1; i <= full; ++i)
    {
        y = (float) height - (float) i * h;
        const juce::Rectangle<float> segment (0.0f, y, w, h);
        g.setColour (segmentColours[(size_t) (i - 1)]);
        g.fillRect (segment);
        g.setColour (backgroundColour);
        g.drawRect (segment, 1.0f);
    }

    if (full < n)
    {
        // The partly lit segment above the full ones, at the fractional opacity.
        y -= h;
        const juce::Rectangle<float> segment (0.0f, y, w, h);
        g.setColour (segmentColours[(size_t) full]);
        g.setOpacity (lit - (float) full);
        g.fillRect (segment);
        g.setColour (backgroundColour);
        g.drawRect (segment, 1.0f);
    }
}
