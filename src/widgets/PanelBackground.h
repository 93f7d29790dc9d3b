#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A plain panel: a solid fill, optionally framed by a border, or a stretched
// image instead; optionally a centred caption. The owner sets the members.
class PanelBackground : public juce::Component
{
public:
    PanelBackground();
    ~PanelBackground() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Image image;                                              // drawn instead of fill and border when valid
    juce::Colour borderColour { juce::Colours::transparentBlack };
    float borderThickness = 1.0f;
    bool drawBorder = false;
    juce::Colour backgroundColour { juce::Colours::transparentWhite };
    juce::String text;                                              // caption, centred when not empty
    juce::Colour textColour { 0x00000000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelBackground)
};
