#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The dB scale beside a row of level meters: a tick and a figure at each
// mark, at the height where the meters light that level. The meters stand
// meterTop pixels below its top and are meterHeight tall.
class DbScale : public juce::Component
{
public:
    DbScale();
    ~DbScale() override;

    void paint (juce::Graphics& g) override;

    // The y (in this component) where the meters show db.
    float yOf (float db) const noexcept;

    int meterTop = 0, meterHeight = 130;
    std::vector<float> marks { 0.0f, -6.0f, -12.0f, -20.0f, -40.0f };
    float minDb = -42.0f;          // as the meters map it
    float maxDb = 0.0f;
    int segmentCount = 24;         // the meters' segments, under their clip strip
    juce::Colour backgroundColour { 0xff182947 };
    juce::Colour textColour { juce::Colours::white };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DbScale)
};
