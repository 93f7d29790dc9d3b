#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The elapsed-time counter: one large yellow label on a filled panel.
class CounterComponent : public juce::Component
{
public:
    CounterComponent();
    ~CounterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label timeLabel;
    juce::Colour backgroundColour { 0x00000000 };
    juce::String timeText { "00:00:00.000" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CounterComponent)
};
