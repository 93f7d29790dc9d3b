#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A vertical bar of coloured segments that lights from the bottom up.
// The owner writes `level` (0 to 1) and repaints the meter.
class vuMeter2 : public juce::Component
{
public:
    vuMeter2();
    ~vuMeter2() override;

    void paint (juce::Graphics& g) override;

    // One colour per segment, bottom segment first.
    std::vector<juce::Colour> segmentColours;
    float level = 0.0f;          // proportion of the bar that is lit
    float minDb = -42.0f;        // the dB value that maps to level 0
    float maxDb = 0.0f;          // the dB value that maps to level 1
    juce::Colour backgroundColour { juce::Colours::black };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (vuMeter2)
};
